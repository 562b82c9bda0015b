/*
 * Turns a request into the curl child to spawn, and later takes curl's standard error apart again.
 * curl_command checks the URL's scheme, builds the argument list, and sends credential lines to a
 * config string for descriptor 3 instead of the arguments. The write-out format it passes with
 * "-w" is the one split_write_out looks for, so the marks in both must change together. Nothing
 * here runs curl or keeps state between calls.
 */
#include "net/curl_command.hpp"

#include <charconv>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace orvek::net {

namespace {

// Written by curl to standard error after the transfer: the status (and the
// final response's headers as JSON, where asked for) between two record
// separators. JSON escapes every control character, so neither separator can
// occur inside, and curl's own messages never contain them.
constexpr char kRecordMark = '\x1e';
constexpr char kFieldMark = '\x1f';
// The leading %{stderr} sends the write-out to standard error, so standard output carries nothing
// but the body.
constexpr std::string_view kStatusWriteOut = "%{stderr}\x1e%{http_code}\x1e";
constexpr std::string_view kStatusAndHeadersWriteOut = "%{stderr}\x1e%{http_code}\x1f%{header_json}\x1e";

bool is_web_url(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

bool is_mail_url(std::string_view url) {
  for (std::string_view scheme : {"imap://", "imaps://", "smtp://", "smtps://"})
    if (url.starts_with(scheme)) return true;
  return false;
}

std::string seconds(std::chrono::seconds s) { return std::to_string(s.count()); }

// Accepts only a whole string of digits that fits an int. Anything else gives 0, the same as the
// "000" curl prints when no response arrived.
int status_of(std::string_view digits) {
  int status = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || status < 0) return 0;
  return status;
}

// Each string in an array becomes its own pair, so a header sent twice yields two entries under
// one name. Text that does not parse to an object gives no headers, and the status is kept
// regardless.
Headers headers_of(std::string_view text) {
  Headers out;
  auto parsed = json::parse_strict(text);
  if (!parsed.ok() || !parsed.value().is_object()) return out;
  for (const auto& [name, values] : parsed.value().items()) {
    if (values.is_string()) {
      out.emplace_back(name, values.get<std::string>());
    } else if (values.is_array()) {
      for (const auto& value : values)
        if (value.is_string()) out.emplace_back(name, value.get<std::string>());
    }
  }
  return out;
}

}  // namespace

// Compared in lower case, so the names listed here must be lower case too. A name missing from the
// list makes curl_command put its value on the command line.
bool is_secret_header(std::string_view name) {
  const std::string lower = utf8::ascii_lower(name);
  return lower == "authorization" || lower == "x-api-key" || lower == "proxy-authorization" || lower == "api-key" ||
         lower == "cookie";
}

// A raw line break would end the config line and let the rest be read as another option. For
// example, a"b becomes "a\"b" with its outer quotes.
std::string curl_config_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

Result<platform::SpawnOptions> curl_command(const Request& request, Delivery delivery) {
  // Also what keeps a URL from ever reading as an option.
  if (request.mail) {
    if (!is_mail_url(request.url)) return make_error("only imap(s) and smtp(s) URLs are allowed for mail");
  } else if (!is_web_url(request.url)) {
    return make_error("only http(s) URLs are allowed");
  }
  platform::SpawnOptions spawn;
  spawn.program = "curl";
  auto& args = spawn.args;
  // Silences the progress meter, which would otherwise mix with the messages on standard error,
  // but keeps curl's error messages.
  args = {"-sS"};
  if (delivery == Delivery::Streamed) args.push_back("-N");
  if (request.connect_timeout) args.insert(args.end(), {"--connect-timeout", seconds(*request.connect_timeout)});
  if (request.max_time) args.insert(args.end(), {"--max-time", seconds(*request.max_time)});
  if (request.stall_limit)
    args.insert(args.end(), {"--speed-limit", "1", "--speed-time", seconds(*request.stall_limit)});
  if (!request.method.empty()) args.insert(args.end(), {"-X", request.method});
  if (request.follow_redirects) args.insert(args.end(), {"-L", "--proto-redir", "=http,https"});
  if (!request.user_agent.empty()) args.insert(args.end(), {"-A", request.user_agent});
  if (!request.output_file.empty()) args.insert(args.end(), {"-o", request.output_file.string()});
  if (request.max_body_bytes != 0) args.insert(args.end(), {"--max-filesize", std::to_string(request.max_body_bytes)});
  // Brackets and braces in a real address are not curl's URL patterns.
  args.push_back("--globoff");
  args.insert(args.end(),
              {"-w", std::string(request.want_headers ? kStatusAndHeadersWriteOut : kStatusWriteOut)});
  // Also records whether "-K" was already added: it is non-empty from the first secret on, so a
  // mail login followed by a secret header still names the config once.
  std::string config;
  if (request.mail) {
    const MailTransfer& mail = *request.mail;
    if (mail.require_tls) args.push_back("--ssl-reqd");
    if (!mail.mail_from.empty()) args.insert(args.end(), {"--mail-from", mail.mail_from});
    for (const auto& rcpt : mail.mail_rcpt) args.insert(args.end(), {"--mail-rcpt", rcpt});
    if (!mail.login.empty()) {
      args.insert(args.end(), {"-K", std::string(kSecretConfigPath)});
      config += "user = " + curl_config_quote(mail.login) + "\n";
    }
  }
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    if (is_secret_header(name)) {
      if (config.empty()) args.insert(args.end(), {"-K", std::string(kSecretConfigPath)});
      config += "header = " + curl_config_quote(line) + "\n";
    } else {
      args.insert(args.end(), {"-H", std::move(line)});
    }
  }
  const bool upload = request.mail && request.mail->upload;
  // The body in memory wins when a body file is set as well. An empty string still counts as a
  // body.
  if (request.body) {
    if (upload) {
      args.insert(args.end(), {"-T", "-"});
    } else {
      args.insert(args.end(), {"--data-binary", "@-"});
    }
  } else if (!request.body_file.empty()) {
    // An IMAP APPEND must announce its size, which a pipe cannot tell.
    if (upload) {
      args.insert(args.end(), {"-T", request.body_file.string()});
    } else {
      args.insert(args.end(), {"--data-binary", "@" + request.body_file.string()});
    }
  }
  args.push_back(request.url);
  if (!config.empty()) spawn.fd3_data = std::move(config);
  spawn.stdin_mode = request.body ? platform::Input::Pipe : platform::Input::Null;
  spawn.stdout_mode = platform::Output::Pipe;
  spawn.stderr_mode = platform::Output::Pipe;
  spawn.starts_no_others = true;
  return spawn;
}

// With "warn\n", mark, "404", mark, the marks sit at 5 and 9: the status is 404 and rest is
// "warn\n". If either mark is missing, the whole text goes to rest and the status stays 0.
WriteOut split_write_out(std::string_view err) {
  WriteOut out;
  const std::size_t open = err.find(kRecordMark);
  const std::size_t close = open == std::string_view::npos ? open : err.find(kRecordMark, open + 1);
  if (close == std::string_view::npos) {
    out.rest = std::string(err);
    return out;
  }
  const std::string_view inner = err.substr(open + 1, close - open - 1);
  const std::size_t field = inner.find(kFieldMark);
  // Without a field mark, field is npos and substr takes all of inner as the status.
  out.status = status_of(inner.substr(0, field));
  if (field != std::string_view::npos) out.headers = headers_of(inner.substr(field + 1));
  out.rest.reserve(err.size() - (close + 1 - open));
  out.rest.append(err.substr(0, open));
  out.rest.append(err.substr(close + 1));
  return out;
}

}  // namespace orvek::net
