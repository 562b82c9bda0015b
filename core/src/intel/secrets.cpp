#include "intel/secrets.hpp"

#include <system_error>

#include "platform/beneath.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"

namespace orvek::intel {

namespace {

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The quoted-value test for one quote character.
bool quoted_span_qualifies(std::string_view line, char quote) {
  std::size_t open = line.find(quote);
  if (open == std::string_view::npos) return false;
  std::size_t close = line.find(quote, open + 1);
  if (close == std::string_view::npos) return false;
  std::string_view candidate = utf8::trim(line.substr(open + 1, close - open - 1));
  if (candidate.size() < 20) return false;
  if (candidate.find(' ') != std::string_view::npos) return false;
  std::string lower = ascii_lower(candidate);
  // Lower-casing only ASCII is enough: every marker below is ASCII.
  static constexpr std::string_view kPlaceholders[] = {"example", "your-", "your_", "placeholder",
                                                       "xxxx",    "...",   "changeme"};
  for (std::string_view p : kPlaceholders) {
    if (lower.find(p) != std::string::npos) return false;
  }
  bool letter = false;
  bool digit = false;
  for (char c : candidate) {
    letter = letter || is_ascii_letter(c);
    digit = digit || is_ascii_digit(c);
  }
  return letter && digit;
}

}  // namespace

bool has_prefixed_token(std::string_view line, std::string_view prefix, std::size_t min_len) {
  std::size_t at = line.find(prefix);
  if (at == std::string_view::npos) return false;
  std::size_t i = at + prefix.size();
  std::size_t run = 0;
  while (i < line.size() && is_token_char(line[i])) {
    ++run;
    ++i;
  }
  return run >= min_len;
}

bool has_aws_access_key(std::string_view line) {
  static constexpr std::string_view kPrefix = "AKIA";
  std::size_t from = 0;
  while (true) {
    std::size_t at = line.find(kPrefix, from);
    if (at == std::string_view::npos) return false;
    std::size_t start = at + kPrefix.size();
    if (start + 16 <= line.size()) {
      bool all = true;
      for (std::size_t i = start; i < start + 16; ++i) {
        char c = line[i];
        if (!((c >= 'A' && c <= 'Z') || is_ascii_digit(c))) {
          all = false;
          break;
        }
      }
      if (all) return true;
    }
    from = start;
  }
}

bool has_quoted_secret_value(std::string_view line) {
  return quoted_span_qualifies(line, '"') || quoted_span_qualifies(line, '\'');
}

std::optional<std::string_view> classify_secret_line(std::string_view line) {
  if (line.find("PRIVATE KEY-----") != std::string_view::npos) return "private key";
  if (has_prefixed_token(line, "sk-ant-", 20)) return "Anthropic API key";
  if (has_prefixed_token(line, "ghp_", 20)) return "GitHub token";
  if (has_prefixed_token(line, "gho_", 20)) return "GitHub token";
  if (has_prefixed_token(line, "xoxb-", 10)) return "Slack token";
  if (has_prefixed_token(line, "xoxp-", 10)) return "Slack token";
  if (has_prefixed_token(line, "AIza", 30)) return "Google API key";
  if (has_aws_access_key(line)) return "AWS access key";
  if (has_prefixed_token(line, "sk-", 24)) return "API key";
  std::string lower = ascii_lower(line);
  static constexpr std::string_view kNames[] = {"api_key", "apikey",   "secret",
                                                "token",   "password", "passwd"};
  for (std::string_view name : kNames) {
    if (lower.find(name) != std::string::npos) {
      if (has_quoted_secret_value(line)) return "possible hardcoded secret";
      break;
    }
  }
  return std::nullopt;
}

std::vector<SecretHit> scan_for_secrets(const std::filesystem::path& root,
                                        const std::vector<std::string>& files) {
  std::vector<SecretHit> hits;
  for (const std::string& rel : files) {
    // Read beneath the root, a larger file refused unread.
    std::string text;
    if (platform::read_file_beneath(root, rel, text, kSecretScanSizeLimit) != 0 || !utf8::is_valid(text)) continue;
    std::string_view rest = text;
    std::uint64_t number = 0;
    while (!rest.empty()) {
      std::size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
      if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      ++number;
      if (auto label = classify_secret_line(line)) {
        hits.push_back(SecretHit{rel, number, std::string(*label)});
        if (hits.size() >= kSecretHitLimit) return hits;
      }
    }
  }
  return hits;
}

}  // namespace orvek::intel
