/*
 * Looks up the active provider entry, builds preset entries and decides which API key to send.
 * Keys come from the entry itself, then the environment, then a .env file, and that order is the
 * order of preference. Just the managed service searches these candidates; another provider's
 * stored key is returned unchanged. The sign-in check repeats the same search and, when it finds
 * no token, names the source of the first candidate.
 */
#include "config/provider_keys.hpp"

#include <cstdlib>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/paths.hpp"
#include "config/settings.hpp"
#include "config/model_catalog.hpp"

namespace orvek::config {

namespace {

namespace stdfs = std::filesystem;

using utf8::is_blank;

// A file that cannot be read or is not UTF-8 counts as holding no key, so the search moves on to
// the next one.
std::optional<std::string> key_from_file(const stdfs::path& path) {
  auto bytes = fs::read_file(path);
  if (!bytes.ok() || !utf8::is_valid(bytes.value())) return std::nullopt;
  return env_file_key(bytes.value());
}

}  // namespace

std::string default_managed_model() { return managed_model_ids().front(); }

// A name without a matching entry gives nullptr, just like no name at all. The pointer refers into
// `settings.providers`, so it must not outlive that entry.
const ProviderSettings* active_provider_settings(const Settings& settings) {
  if (!settings.active_provider) return nullptr;
  auto it = settings.providers.find(*settings.active_provider);
  return it == settings.providers.end() ? nullptr : &it->second;
}

ProviderSettings* active_provider_settings(Settings& settings) {
  // The const_cast only removes the const added by the inner static_cast; the caller's object came
  // in as non-const.
  return const_cast<ProviderSettings*>(active_provider_settings(static_cast<const Settings&>(settings)));
}

std::optional<ProviderSettings> provider_preset(std::string_view key) {
  // Every preset asks for the first model of its provider's list.
  auto make = [](ProviderKind kind, const char* base) {
    // The entry is built first because the model lookup takes the entry itself; the list it
    // returns must not be empty, as front() is used.
    ProviderSettings entry{kind, base, "", ""};
    entry.model = config::models_for_provider(entry).front();
    return entry;
  };
  if (key == "zai") return make(ProviderKind::OpenAi, "https://api.z.ai/api/paas/v4");
  if (key == "kimi") return make(ProviderKind::OpenAi, "https://api.moonshot.ai/v1");
  if (key == "orvek") return make(ProviderKind::OpenAi, kManagedBaseUrl);
  if (key == "openai") return make(ProviderKind::OpenAi, "https://api.openai.com/v1");
  if (key == "anthropic") return make(ProviderKind::Anthropic, "https://api.anthropic.com");
  return std::nullopt;
}

std::string describe_key_source(const KeySource& source) {
  if (std::holds_alternative<SettingsKey>(source)) return "Settings";
  if (std::holds_alternative<EnvironmentVariable>(source)) return "$ORVEK_API_KEY";
  return utf8::decode_lossy(std::get<EnvFile>(source).path.string());
}

// The first non-empty assignment wins. `export ORVEK_API_KEY = "abc"` loses the `export ` prefix,
// the blanks around name and value, then the quotes, and gives abc.
std::optional<std::string> env_file_key(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = utf8::trim(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.starts_with("export ")) line.remove_prefix(7);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (utf8::trim(line.substr(0, eq)) != "ORVEK_API_KEY") continue;
    std::string_view value = utf8::trim(line.substr(eq + 1));
    // The size test keeps a lone quote mark from being taken as both ends of a pair.
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // An empty assignment does not end the search, so a later line can still supply the key.
    if (value.empty()) continue;
    return std::string(value);
  }
  return std::nullopt;
}

std::vector<KeyCandidate> api_key_candidates(const ProviderSettings& entry) {
  std::vector<KeyCandidate> out;
  if (!is_blank(entry.api_key)) out.push_back({entry.api_key, SettingsKey{}});
  if (const char* env = std::getenv("ORVEK_API_KEY"); env && utf8::is_valid(env) && !is_blank(env)) {
    out.push_back({env, EnvironmentVariable{}});
  }
  std::vector<stdfs::path> files;
  std::error_code ec;
  const auto cwd = stdfs::current_path(ec);
  // When the current folder cannot be determined, just the configuration folder is searched.
  if (!ec) files.push_back(cwd / ".env");
  files.push_back(app_config_dir() / ".env");
  for (const auto& file : files) {
    if (auto key = key_from_file(file)) {
      out.push_back({std::move(*key), EnvFile{file}});
      break;
    }
  }
  return out;
}

bool looks_like_access_token(std::string_view text) {
  const auto t = utf8::trim(text);
  // The prefix takes 11 of the 28 bytes, so at least 17 letters or digits must follow it.
  if (t.size() < 28 || !t.starts_with(kAccessTokenPrefix)) return false;
  for (unsigned char c : t.substr(kAccessTokenPrefix.size())) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

std::string resolve_api_key(const ProviderSettings& entry) {
  if (!is_managed_base(entry.base_url)) return entry.api_key;
  // A candidate in another form is passed over, so a token in the environment is still found
  // behind a foreign key in the settings.
  for (const auto& c : api_key_candidates(entry)) {
    if (looks_like_access_token(c.key)) return std::string(utf8::trim(c.key));
  }
  return "";
}

std::optional<std::string> managed_sign_in_problem(const ProviderSettings& entry) {
  if (!is_managed_base(entry.base_url)) return std::nullopt;
  if (!resolve_api_key(entry).empty()) return std::nullopt;
  const auto candidates = api_key_candidates(entry);
  if (!candidates.empty()) {
    // Reached when candidates exist but none is in token form; the one named is the first in order
    // of preference.
    return describe_key_source(candidates.front().source) +
           " holds a credential that is not an Orvek access token (they start with `" +
           std::string(kAccessTokenPrefix) + "`). Sign in to replace it.";
  }
  return std::string("Not activated — sign in to use Orvek Zedra and Orvek Core.");
}

}  // namespace orvek::config
