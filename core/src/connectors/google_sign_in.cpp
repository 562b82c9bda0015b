/*
 * Carries a Google sign-in from the client configuration to a finished grant, as free functions
 * that keep no state between calls. The configuration feeds authorization_url,
 * await_sign_in_redirect takes the code out of the browser's request, and exchange_connector_code
 * trades it for a Connection, which the caller has to save. The same state must go into the
 * address and into the wait, and the same redirect address into the address and the exchange. Both
 * calls to the connector service run through ask_connector_service; disconnect_google works on the
 * stored connections alone.
 */
#include "connectors/google_sign_in.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "base/json.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "config/service_hosts.hpp"
#include "connectors/google_transport.hpp"
#include "net/client.hpp"
#include "platform/this_process.hpp"

namespace orvek::connectors {

namespace {

// A request line longer than this is no browser's redirect.
constexpr std::size_t kMaxRequestLine = 64 * 1024;

// Sixteen digits and the closing zero byte fill the 17 bytes exactly. The zero padding keeps the
// width fixed, so 255 gives 00000000000000ff and two results joined are 32 digits long.
std::string hex16(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// An empty array passes, so a configuration may name no scopes. One item of another type fails the
// whole list, and callers convert to strings only after this check.
bool is_text_list(const Json& value) {
  if (!value.is_array()) return false;
  for (const auto& item : value)
    if (!item.is_string()) return false;
  return true;
}

// One request to the connector service with the account key as bearer token
// (kept off the command line by the client); the body, whatever the status.
Result<std::string> ask_connector_service(const std::string& account_key, const std::string& path,
                                          std::chrono::seconds limit, std::optional<std::string> body) {
  // The base is settled before the key goes into a header, so a refused address ends the call with
  // nothing sent.
  auto base = connector_api_base();
  if (!base.ok()) return std::move(base).take_error();
  net::Request request;
  request.url = base.value() + path;
  request.max_time = limit;
  request.headers = {{"authorization", "Bearer " + account_key}};
  // The body chooses the method: the token exchange passes JSON and becomes a POST, while the
  // configuration request passes none and keeps the request's default method.
  if (body) {
    request.method = "POST";
    request.headers.emplace_back("content-type", "application/json");
    request.body = std::move(body);  // on standard input: the code never shows in a process listing
  }
  auto reply = net::fetch(request);
  if (!reply.ok()) return std::move(reply).take_error();
  // An HTTP error status is not a failure at this point. Its body goes back like any other, so the
  // caller has to read the outcome from the JSON.
  if (!reply.value().transferred()) return make_error("could not reach the connector service");
  return std::move(reply.value().body);
}

// "+" as a blank, then %XX as its byte; a "%" without two hex digits stays.
std::string decode_query_value(std::string_view value) {
  // Plus signs are replaced before the escapes are decoded, so an encoded plus survives: "a+b%2Bc"
  // becomes "a b+c".
  std::string plus(value);
  for (char& c : plus)
    if (c == '+') c = ' ';
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < plus.size(); ++i) {
    // Both digits must lie inside the text, and the bounds test comes first so that neither is
    // read past the end. "%41" gives 4 * 16 + 1 = 65, the letter A, while a closing "%4" is copied
    // as it is.
    if (plus[i] == '%' && i + 2 < plus.size() && hex(plus[i + 1]) >= 0 && hex(plus[i + 2]) >= 0) {
      out += static_cast<char>(hex(plus[i + 1]) * 16 + hex(plus[i + 2]));
      i += 2;
    } else {
      out += plus[i];
    }
  }
  // Escapes can yield any byte, so the text is made valid UTF-8 before it reaches an error message
  // or the JSON body of the exchange.
  return utf8::decode_lossy(out);
}

// A missing parameter and an empty one look the same: both leave an empty string, which
// await_sign_in_redirect treats as not given.
struct Redirect {
  std::string code, state, error;
};

// For "GET /?state=ab&code=4%2F0 HTTP/1.1" this gives state "ab" and code "4/0". Method and path
// are not checked, unknown parameters are passed over, and a repeated one keeps its last value.
Redirect read_redirect_line(std::string_view line) {
  // The request target is the line's second word.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::string_view target;
  {
    std::size_t at = 0;
    for (int word = 0; word < 2; ++word) {
      while (at < line.size() && blank(line[at])) ++at;
      const std::size_t start = at;
      while (at < line.size() && !blank(line[at])) ++at;
      if (word == 1) target = line.substr(start, at - start);
    }
  }
  Redirect out;
  const auto question = target.find('?');
  if (question == std::string_view::npos) return out;
  std::string_view query = target.substr(question + 1);
  for (;;) {
    const auto amp = query.find('&');
    // On the last piece amp is npos and substr takes the whole rest, so it needs no special case.
    // The key of a piece without "=" is found the same way.
    const std::string_view piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    const std::string_view key = piece.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    if (key == "code") out.code = decode_query_value(value);
    else if (key == "state") out.state = decode_query_value(value);
    else if (key == "error") out.error = decode_query_value(value);
    // The loop has to end before the next line: npos + 1 wraps to 0, which would remove nothing
    // and read the same piece for ever.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// The text goes into the markup unescaped, so it must be fixed wording. The error text from the
// redirect is therefore put only into the returned error, not into the page.
void answer_page(platform::LoopbackConnection& connection, std::string_view text) {
  std::string page =
      "<!doctype html><meta charset=utf-8><title>Orvek Ziru</title><body style=\"font-family:system-ui;"
      "background:#0A0A0B;color:#eee;display:grid;place-items:center;height:100vh;margin:0\"><p "
      "style=\"font-size:18px\">";
  page += text;
  page += "</p></body>";
  // The size is in bytes, as content-length requires; the dash in the page for a declined sign-in
  // counts as three in UTF-8.
  std::string answer = "HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: " +
                       std::to_string(page.size()) + "\r\nconnection: close\r\n\r\n" + page;
  connection.write_all(answer);
  connection.finish();
}

std::string lasting_token_message() {
  return "Google did not return a lasting token. Remove Orvek Ziru at " + std::string(config::kGooglePermissionsPage) +
         " and connect again.";
}

}  // namespace

std::optional<AuthConfig> read_auth_config(std::string_view body) {
  // The strict parser refuses repeated keys and anything after the value.
  auto parsed = json::parse_strict(body);
  if (!parsed.ok()) return std::nullopt;
  const Json& value = parsed.value();
  AuthConfig config;
  // Both shapes give the same result: {"client_id":"x","scopes":["a"]} and ["x",["a"]]. Scopes may
  // be left out of either, but scopes of the wrong type reject the whole reply instead of being
  // dropped.
  if (value.is_object()) {
    auto id = value.find("client_id");
    if (id == value.end() || !id->is_string()) return std::nullopt;
    config.client_id = id->get<std::string>();
    if (auto scopes = value.find("scopes"); scopes != value.end()) {
      if (!is_text_list(*scopes)) return std::nullopt;
      config.scopes = scopes->get<std::vector<std::string>>();
    }
    return config;
  }
  if (value.is_array() && !value.empty() && value.size() <= 2) {
    if (!value[0].is_string()) return std::nullopt;
    config.client_id = value[0].get<std::string>();
    if (value.size() == 2) {
      if (!is_text_list(value[1])) return std::nullopt;
      config.scopes = value[1].get<std::vector<std::string>>();
    }
    return config;
  }
  return std::nullopt;
}

Result<AuthConfig> fetch_connector_config(const std::string& account_key) {
  auto body = ask_connector_service(account_key, "/connectors/google/config", std::chrono::seconds(20), std::nullopt);
  if (!body.ok()) return std::move(body).take_error();
  auto config = read_auth_config(utf8::trim(body.value()));
  // A reply such as {"error":{"message":"x"}} has no client_id and ends here too, so its own
  // message is not passed on.
  if (!config) return make_error(std::string(kNotConfiguredMessage));
  return *config;
}

std::string random_state_token() {
  // The state guards the redirect against a page that forges one, so its
  // first half must not be guessable: it comes from the system's random source.
  std::random_device random;
  // Each draw yields 32 bits, so two fill the number. The cast must come before the shift, because
  // shifting a 32-bit value by 32 is undefined.
  const std::uint64_t high = static_cast<std::uint64_t>(random()) << 32 | random();
  return hex16(high) + hex16(static_cast<std::uint64_t>(platform::this_process_id()));
}

std::string percent_encode_query(std::string_view text) { return percent_encode(text); }

// Offline access asks for a refresh token, and the forced consent makes Google issue one again for
// an account that agreed before; exchange_connector_code refuses a reply without it. Scopes "a"
// and "b" go out as "a%20b". Encoding keeps an ampersand inside a value from starting a new
// parameter.
std::string authorization_url(const AuthConfig& config, std::string_view redirect_uri, std::string_view state) {
  std::string scopes;
  for (const auto& scope : config.scopes) {
    if (!scopes.empty()) scopes += ' ';
    scopes += scope;
  }
  return std::string(config::kGoogleAccountsSite) + "/o/oauth2/v2/auth?client_id=" +
         percent_encode_query(config.client_id) + "&redirect_uri=" + percent_encode_query(redirect_uri) +
         "&response_type=code&scope=" + percent_encode_query(scopes) +
         "&access_type=offline&prompt=consent&state=" + percent_encode_query(state);
}

Result<std::string> await_sign_in_redirect(platform::LoopbackListener listener, const std::string& expected_state,
                                           RedirectWait wait) {
  // Set once for the whole wait, so requests that lead to another round use up the same time
  // instead of extending it. The steady clock ignores changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + wait.limit;
  for (;;) {
    auto accepted = listener.accept(deadline, wait.cancel);
    if (accepted.end == platform::LoopbackListener::AcceptEnd::TimedOut) return make_error(std::string(kSignInTimedOut));
    if (accepted.end == platform::LoopbackListener::AcceptEnd::Cancelled)
      return make_error(std::string(kSignInCancelled));
    platform::LoopbackConnection connection = std::move(accepted.connection);
    // A peer that never finishes its line cannot hold the wait past the deadline.
    auto line = connection.read_line(deadline, wait.cancel, kMaxRequestLine);
    using End = platform::LoopbackConnection::LineEnd;
    if (line.end == End::TimedOut) return make_error(std::string(kSignInTimedOut));
    if (line.end == End::Cancelled) return make_error(std::string(kSignInCancelled));
    // A broken connection or a line that is not UTF-8 does not end the sign-in; the listener goes
    // on to the next connection.
    if (line.end == End::Failed || !utf8::is_valid(line.bytes)) continue;  // closed unanswered

    const Redirect redirect = read_redirect_line(line.bytes);
    if (!redirect.error.empty()) {
      answer_page(connection, "You declined. Nothing was connected \u2014 you can close this tab.");
      return make_error("sign-in was declined (" + redirect.error + ")");
    }
    // The state is compared before the code is looked at, so a code with a foreign state is not
    // returned. A request without a state has an empty one and ends the wait as well, which
    // requires expected_state to be non-empty.
    if (redirect.state != expected_state) {
      answer_page(connection, "Something went wrong with the sign-in. Close this tab and try again.");
      return make_error("the sign-in did not come back from the page we opened");
    }
    // The right state without a code leaves the wait open, and a later request can still complete
    // it before the deadline.
    if (redirect.code.empty()) {
      answer_page(connection, "No code came back. Close this tab and try again.");
      continue;
    }
    answer_page(connection, "Connected. You can close this tab and go back to Orvek Ziru.");
    return redirect.code;
  }
}

Result<Connection> exchange_connector_code(const std::string& account_key, const std::string& code,
                                           const std::string& redirect_uri) {
  Json body = Json::object();
  body["code"] = code;
  body["redirect_uri"] = redirect_uri;
  auto reply = ask_connector_service(account_key, "/connectors/google/token", std::chrono::seconds(40),
                                     json::compact(body));
  if (!reply.ok()) return std::move(reply).take_error();
  // The lifetime is counted from the moment the reply is in. A clock set before 1970 counts as 0,
  // since the cast would turn a negative time into a huge one.
  const std::uint64_t now = static_cast<std::uint64_t>(std::max<std::int64_t>(0, unix_seconds_now()));
  auto parsed = json::parse_value(utf8::trim(reply.value()));
  if (!parsed.ok()) return make_error("the connector service replied unexpectedly");
  const JsonValue& value = parsed.value();
  // The service's own message comes first, so a refusal is not reported as a missing token.
  if (auto message = error_message_in(value)) return make_error(*message);
  if (!value.is_object()) return make_error(lasting_token_message());
  const auto refresh = value.find("refresh_token");
  // An empty refresh token counts as missing, because nothing could renew the access token later.
  // The other fields are optional and their absence does not fail the exchange.
  if (refresh == value.end() || !refresh->is_string() || refresh->get<std::string>().empty())
    return make_error(lasting_token_message());
  Connection connection;
  connection.refresh_token = refresh->get<std::string>();
  if (auto access = value.find("access_token"); access != value.end() && access->is_string())
    connection.access_token = access->get<std::string>();
  // An hour is assumed when expires_in is missing, negative or no integer. With now at 1700000000
  // and expires_in 3599, expires_at becomes 1700003599.
  std::uint64_t lifetime = 3600;
  if (auto expires = value.find("expires_in"); expires != value.end()) {
    if (expires->is_number_unsigned()) lifetime = expires->get<std::uint64_t>();
    else if (expires->is_number_integer() && expires->get<std::int64_t>() >= 0)
      lifetime = static_cast<std::uint64_t>(expires->get<std::int64_t>());
  }
  connection.expires_at = now + lifetime;
  if (auto email = value.find("email"); email != value.end() && email->is_string())
    connection.account = email->get<std::string>();
  connection.connected_at = utc_timestamp();
  return connection;
}

// Nothing checks whether an account was connected, so a repeated call gives the same report.
Result<std::string> disconnect_google() {
  // Whatever was stored, the entry becomes null; the grant itself stays with
  // Google and nothing is sent anywhere.
  if (auto saved = save_google_connection(Connections{}); !saved.ok())
    return make_error("could not update connections: " + saved.error());
  return "Disconnected Google (Drive and Gmail). The token is gone from this machine \u2014 to withdraw the grant "
         "entirely, remove Orvek Ziru at " +
         std::string(config::kGooglePermissionsPage) + ".";
}

}  // namespace orvek::connectors
