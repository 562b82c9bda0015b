/*
 * Talks to the sign-in site over JSON POST requests and turns its replies into typed results. Both
 * ways of signing in pass through post_site_json, then check the HTTP status, then read the body
 * field by field; a failure at any step comes back as text to show. For the device flow,
 * start_device_login supplies the values the caller needs for repeated poll_device_login calls.
 * Apart from that, managed_account_key looks up the managed service's key in the local settings
 * and sends no request.
 */
#include "provider/signin.hpp"

#include <cstdlib>

#include "base/utf8.hpp"
#include "config/provider_keys.hpp"
#include "config/service_hosts.hpp"
#include "config/settings.hpp"
#include "net/client.hpp"

namespace orvek::provider {

namespace {

constexpr std::string_view kBuiltInSite = config::kServiceSite;
constexpr std::string_view kUnexpectedReply = "unexpected reply from the server: ";

// "line L column C" of the byte offset, both counted from 1.
std::string position_of(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Where a reader error is reported: the end of the value (where the record
// turned out incomplete or wrong).
std::string end_position(std::string_view text) {
  // Trailing white space is cut first, so a final newline in the reply does not move the reported
  // position to a line after the value.
  return position_of(text, utf8::trim_end(text).size());
}

// Parses with the strict parser and makes sure that an error ends with a position. One is added
// only if the message has none, otherwise it would show two.
Result<Json> parse_reply_text(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed.ok()) {
    std::string message = parsed.error();
    // The library's syntax errors already carry a position.
    if (message.find(" at line ") == std::string::npos) message += end_position(text);
    return make_error(std::move(message));
  }
  return std::move(parsed).value();
}

// All three fields must be present as strings; the first that cannot be read ends the reading with
// its error, so no partly filled account gets out.
Result<Account> account_from(const Json& value) {
  auto record = json::Record::open_struct(value, "Account", {"email", "name", "organization"});
  if (!record.ok()) return std::move(record).take_error();
  Account account;
  auto email = record.value().string("email");
  if (!email.ok()) return std::move(email).take_error();
  auto name = record.value().string("name");
  if (!name.ok()) return std::move(name).take_error();
  auto organization = record.value().string("organization");
  if (!organization.ok()) return std::move(organization).take_error();
  return Account{std::move(email).value(), std::move(name).value(), std::move(organization).value()};
}

Result<SignedIn> signed_in_from(const Json& value) {
  auto record = json::Record::open_struct(value, "SignedIn", {"token", "apiBase", "account"});
  if (!record.ok()) return std::move(record).take_error();
  SignedIn out;
  auto token = record.value().string("token");
  if (!token.ok()) return std::move(token).take_error();
  out.token = std::move(token).value();
  auto api_base = record.value().string("apiBase");
  if (!api_base.ok()) return std::move(api_base).take_error();
  out.api_base = std::move(api_base).value();
  // A missing or null "account" is accepted and leaves the optional empty. One that is present but
  // malformed fails the whole sign-in reply.
  if (const Json* account = record.value().find("account"); account && !account->is_null()) {
    auto read = account_from(*account);
    if (!read.ok()) return std::move(read).take_error();
    out.account = std::move(read).value();
  }
  return out;
}

// A count as the site sends it: a negative integer is a wrong value, not a wrong type.
Result<std::uint64_t> count_field(const json::Record& record, std::string_view field) {
  auto value = record.require(field);
  if (!value.ok()) return std::move(value).take_error();
  const Json& v = *value.value();
  // The JSON library counts unsigned values as integers too, so the unsigned case is ruled out
  // before the signed read. With -5 the message is "invalid value: integer `-5`, expected u64".
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0)
    return make_error("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) + "`, expected u64");
  // Reached by zero, positive numbers and non-integers. A non-negative integer passes whether it
  // is stored signed or unsigned; 1.5 or "5" is reported as a wrong type.
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    return make_error(json::invalid_type(v, "u64").message);
  return v.get<std::uint64_t>();
}

// Fields are read in a fixed order and the first error wins, so a reply with several bad fields
// reports only one of them.
Result<DeviceStart> device_start_from(const Json& value) {
  auto record = json::Record::open_struct(
      value, "DeviceStart", {"deviceZiru", "userZiru", "verificationUrlComplete", "expiresIn", "interval"});
  if (!record.ok()) return std::move(record).take_error();
  const json::Record& r = record.value();
  DeviceStart out;
  auto device = r.string("deviceZiru");
  if (!device.ok()) return std::move(device).take_error();
  out.device_ziru = std::move(device).value();
  auto user = r.string("userZiru");
  if (!user.ok()) return std::move(user).take_error();
  out.user_ziru = std::move(user).value();
  auto url = r.string("verificationUrlComplete");
  if (!url.ok()) return std::move(url).take_error();
  out.verification_url_complete = std::move(url).value();
  auto expires = count_field(r, "expiresIn");
  if (!expires.ok()) return std::move(expires).take_error();
  out.expires_in = expires.value();
  auto interval = count_field(r, "interval");
  if (!interval.ok()) return std::move(interval).take_error();
  out.interval = interval.value();
  return out;
}

}  // namespace

std::string site_base_url() {
  std::string base(kBuiltInSite);
  // The override must be valid UTF-8 as well as not blank, since the address ends up in the
  // request and in error texts; otherwise the built-in site stays.
  if (const char* env = std::getenv("ORVEK_SITE_URL"); env && utf8::is_valid(env) && !utf8::trim(env).empty())
    base = env;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Result<SiteReply> post_site_json(std::string_view path, const JsonValue& body) {
  const std::string base = site_base_url();
  net::Request request;
  request.url = base + std::string(path);
  // The origin header repeats the base address, so it follows ORVEK_SITE_URL together with the
  // request URL.
  request.headers = {{"content-type", "application/json"}, {"origin", base}};
  request.body = json::compact(body);  // a password in it never shows on a command line
  // Connecting may take 20 seconds and the whole exchange 40, so a caller can be blocked for up to
  // about 40 seconds.
  request.connect_timeout = std::chrono::seconds(20);
  request.max_time = std::chrono::seconds(40);
  auto output = net::fetch(request);
  if (!output.ok()) return std::move(output).take_error();
  const net::Response& out = output.value();
  // A fetch that returned a response object may still have failed to transfer; that becomes an
  // error naming the site. A status such as 500 passes through as a reply, and callers must check
  // it themselves.
  if (!out.transferred())
    return make_error("could not reach " + base + ": " + std::string(utf8::trim(utf8::decode_lossy(out.error))));
  return SiteReply{static_cast<std::uint32_t>(out.status), utf8::decode_lossy(out.body)};
}

// A body that is not JSON, not an object, or whose "error" is not a string falls back to the
// generic text: status 502 with an HTML page gives "Sign-in failed (502).".
std::string site_error_message(std::uint32_t status, std::string_view body) {
  auto parsed = json::parse_value(body);
  if (parsed.ok() && parsed.value().is_object()) {
    const auto it = parsed.value().find("error");
    if (it != parsed.value().end() && it->is_string()) return it->get<std::string>();
  }
  return "Sign-in failed (" + std::to_string(status) + ").";
}

Result<DeviceStart> read_device_start(std::string_view text) {
  auto parsed = parse_reply_text(text);
  if (!parsed.ok()) return std::move(parsed).take_error();
  auto read = device_start_from(parsed.value());
  // Errors about fields carry no position of their own, so the end of the text is added here.
  // Syntax errors returned above already have one.
  if (!read.ok()) return make_error(read.error() + end_position(text));
  return read;
}

Result<SignedIn> read_signed_in(std::string_view text) {
  auto parsed = parse_reply_text(text);
  if (!parsed.ok()) return std::move(parsed).take_error();
  auto read = signed_in_from(parsed.value());
  if (!read.ok()) return make_error(read.error() + end_position(text));
  return read;
}

Result<DeviceStart> start_device_login() {
  auto reply = post_site_json("/api/device/start", JsonValue::object());
  if (!reply.ok()) return std::move(reply).take_error();
  // Only 200 counts as success; any other status, even another 2xx, is reported through the site's
  // error text.
  if (reply.value().status != 200) return make_error(site_error_message(reply.value().status, reply.value().body));
  auto start = read_device_start(reply.value().body);
  if (!start.ok()) return make_error(std::string(kUnexpectedReply) + start.error());
  return start;
}

// Maps one reply to a poll result. The status is checked before the body, because 403, 404 and 410
// are answers of the flow itself (denied or expired) and not failures. A transport error gives
// Failed, so it is the caller who decides whether to poll again.
DevicePoll poll_device_login(std::string_view device_code) {
  using Kind = DevicePoll::Kind;
  auto reply = post_site_json("/api/device/poll", JsonValue{{"deviceZiru", std::string(device_code)}});
  if (!reply.ok()) return {Kind::Failed, {}, reply.error()};
  const SiteReply& r = reply.value();
  if (r.status == 403) return {Kind::Denied, {}, {}};
  if (r.status == 404 || r.status == 410) return {Kind::Expired, {}, {}};
  if (r.status != 200) return {Kind::Failed, {}, site_error_message(r.status, r.body)};
  auto parsed = json::parse_value(r.body);
  if (!parsed.ok()) return {Kind::Failed, {}, std::string(kUnexpectedReply) + parsed.error()};
  const JsonValue& value = parsed.value();
  // An empty DevicePoll means Pending. A 200 reply that is not an object, or whose "status" is
  // missing or anything but "approved", lands here and keeps the caller polling.
  if (!value.is_object()) return {};
  const auto status = value.find("status");
  if (status == value.end() || !status->is_string() || status->get<std::string>() != "approved") return {};
  // The field reader takes the ordered JSON type, hence the conversion. Approval alone is not
  // enough: if the token or "apiBase" cannot be read, the result is Failed.
  auto signed_in = signed_in_from(json::to_ordered(value));
  if (!signed_in.ok()) return {Kind::Failed, {}, std::string(kUnexpectedReply) + signed_in.error()};
  SignedIn out = std::move(signed_in).value();
  // Keeps the rule that an approved poll has an account: when the site sent none, one with empty
  // strings stands in, so callers can read it without a check.
  if (!out.account) out.account = Account{};
  return {Kind::Approved, std::move(out), {}};
}

// Succeeds only on status 200 with a readable token and "apiBase". Unlike an approved poll, the
// account may be absent here, so callers must test the optional.
Result<SignedIn> sign_in_with_password(std::string_view email, std::string_view password) {
  Json body = Json::object();
  body["email"] = std::string(email);
  body["password"] = std::string(password);
  auto reply = post_site_json("/api/app/login", json::to_value(body));
  if (!reply.ok()) return std::move(reply).take_error();
  if (reply.value().status != 200) return make_error(site_error_message(reply.value().status, reply.value().body));
  auto signed_in = read_signed_in(reply.value().body);
  if (!signed_in.ok()) return make_error(std::string(kUnexpectedReply) + signed_in.error());
  return signed_in;
}

Result<std::string> managed_account_key() {
  const config::Settings settings = config::load_settings();
  std::string key;
  // The active entry when it is the managed one, else the first managed entry.
  const config::ProviderSettings* active = config::active_provider_settings(settings);
  if (active && config::is_managed_base(active->base_url)) {
    key = config::resolve_api_key(*active);
  } else {
    for (const auto& [name, entry] : settings.providers)
      if (config::is_managed_base(entry.base_url)) {
        key = config::resolve_api_key(entry);
        // The search ends at the first managed entry even if its key turns out blank; later
        // managed entries are not tried.
        break;
      }
  }
  // One check covers both cases: no managed entry was found, so the key is still empty, or the
  // entry's key is blank.
  if (utf8::trim(key).empty()) return make_error(std::string(kNoAccountKeyMessage));
  return key;
}

}  // namespace orvek::provider
