/*
 * Sends requests to Google and turns the answers into JSON or an error text. google_get and
 * google_send build a request, google_raw adds the token and fetches it, and judge_google_reply
 * decides from the body alone whether it succeeded, without the HTTP status. The base functions
 * read the environment on each call, so no state is shared between requests.
 */
#include "connectors/google_transport.hpp"

#include <cstdlib>

#include "base/utf8.hpp"
#include "net/client.hpp"
#include "provider/endpoint.hpp"

namespace orvek::connectors {

namespace {

constexpr std::string_view kConsentHint =
    " \u2014 the connected account did not grant this. Run /connectors disconnect google, then connect again to "
    "re-consent.";

std::optional<std::string> override_base(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::string base = value;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.starts_with("https://") || (base.starts_with("http://") && provider::is_local_endpoint(base)))
    return base;
  return std::nullopt;
}

}  // namespace

std::string google_api_base() { return override_base("ORVEK_GOOGLE_API_BASE").value_or("https://www.googleapis.com"); }
std::string drive_api_base() { return google_api_base() + "/drive/v3"; }
std::string drive_upload_base() { return google_api_base() + "/upload/drive/v3"; }
// Gmail has a default host of its own, yet the same variable replaces both hosts, so one test
// server can answer for Drive and Gmail.
std::string gmail_api_base() {
  return override_base("ORVEK_GOOGLE_API_BASE").value_or("https://gmail.googleapis.com") + "/gmail/v1/users/me";
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The byte must be unsigned, or one above 127 could give a negative index into kHex. 0xE9 splits
  // into 14 and 9 and becomes "%E9".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> google_error_text(const JsonValue& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto error = reply.find("error");
  if (error == reply.end()) return std::nullopt;
  std::string message = "Google rejected the request";
  // An error that is no object, such as {"error":"invalid_grant"}, still fails the request, under
  // this general text.
  if (!error->is_object()) return message;
  if (auto m = error->find("message"); m != error->end() && m->is_string()) message = m->get<std::string>();
  const auto status = error->find("status");
  const bool denied = status != error->end() && status->is_string() && status->get<std::string>() == "PERMISSION_DENIED";
  // Missing consent shows either in the status or in the wording of the message, so one of the two
  // is enough for the hint. The word is matched in lower case only.
  if (denied || message.find("insufficient") != std::string::npos) message += kConsentHint;
  return message;
}

Result<std::string> google_raw(const std::string& token, net::Request request) {
  request.headers.insert(request.headers.begin(), {"authorization", "Bearer " + token});
  auto reply = net::fetch(request);
  if (!reply.ok()) return std::move(reply).take_error();
  if (!reply.value().transferred()) return make_error("could not reach Google");
  return std::move(reply.value().body);
}

Result<JsonValue> judge_google_reply(const std::string& body) {
  auto parsed = json::parse_value(utf8::trim(body));
  if (!parsed.ok()) return make_error("Google replied unexpectedly");
  if (auto error = google_error_text(parsed.value())) return make_error(*error);
  return std::move(parsed).value();
}

Result<JsonValue> google_get(const std::string& token, const std::string& url) {
  net::Request request;
  request.url = url;
  request.max_time = std::chrono::seconds(60);
  auto body = google_raw(token, std::move(request));
  if (!body.ok()) return std::move(body).take_error();
  return judge_google_reply(body.value());
}

Result<JsonValue> google_send(const std::string& token, const std::string& method, const std::string& url,
                              const std::string& body) {
  net::Request request;
  request.url = url;
  request.method = method;
  request.max_time = std::chrono::seconds(60);
  request.headers = {{"content-type", "application/json"}};
  request.body = body;
  auto reply = google_raw(token, std::move(request));
  if (!reply.ok()) return std::move(reply).take_error();
  return judge_google_reply(reply.value());
}

}  // namespace orvek::connectors
