/*
 * Keeps the Google connection in connections.json and turns it into access tokens for requests.
 * Loading parses the file strictly and treats anything unusable as no connection.
 * google_access_token returns the stored token while it lasts; otherwise it sends the refresh
 * token to the connector service, writes the new token and expiry back to the file and returns the
 * token. The file is the shared state: it is read again whenever the connection is looked up, and
 * nothing is cached in memory.
 */
#include "connectors/google_connection.hpp"

#include <chrono>
#include <set>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/stored_file.hpp"
#include "base/utf8.hpp"
#include "config/paths.hpp"
#include "config/provider_settings.hpp"
#include "net/client.hpp"
#include "provider/endpoint.hpp"

namespace orvek::connectors {

namespace {

// A clock set before 1970 would give a negative count, which would wrap to a huge number as
// unsigned; it is taken as 0.
std::uint64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::string quoted(const std::string& text) { return json::compact(Json(text)); }

// A non-negative whole JSON number that fits 64 bits.
std::optional<std::uint64_t> whole_count(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// refresh_token and connected_at must be present; the other members may be missing. A known member
// of the wrong type rejects the whole record, while unknown ones are passed over, so a file with
// extra members still loads.
std::optional<Connection> read_connection(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  Connection c;
  bool has_refresh = false, has_connected = false;
  for (const auto& [key, value] : object.items()) {
    if (key == "refresh_token" || key == "access_token" || key == "account" || key == "connected_at") {
      if (!value.is_string()) return std::nullopt;
      const std::string text = value.get<std::string>();
      if (key == "refresh_token") {
        c.refresh_token = text;
        has_refresh = true;
      } else if (key == "access_token") {
        c.access_token = text;
      } else if (key == "account") {
        c.account = text;
      } else {
        c.connected_at = text;
        has_connected = true;
      }
    } else if (key == "expires_at") {
      auto n = whole_count(value);
      if (!n) return std::nullopt;
      c.expires_at = *n;
    }
  }
  if (!has_refresh || !has_connected) return std::nullopt;
  return c;
}

}  // namespace

// Matches the form {"error": {"message": "..."}}; an error given as a plain string is not
// recognized.
std::optional<std::string> error_message_in(const JsonValue& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto error = reply.find("error");
  if (error == reply.end() || !error->is_object()) return std::nullopt;
  auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return std::nullopt;
  return message->get<std::string>();
}

std::filesystem::path connections_path() { return config::app_config_dir() / "connections.json"; }

// The text is built from Connections alone, so a new field has to be added both here and in
// read_connection or it is lost at the next save.
std::string render_connections(const Connections& connections) {
  std::string out = "{\n  \"google\": ";
  if (!connections.google) {
    out += "null\n}";
    return out;
  }
  const Connection& c = *connections.google;
  out += "{\n";
  out += "    \"refresh_token\": " + quoted(c.refresh_token) + ",\n";
  out += "    \"access_token\": " + quoted(c.access_token) + ",\n";
  out += "    \"expires_at\": " + std::to_string(c.expires_at) + ",\n";
  out += "    \"account\": " + quoted(c.account) + ",\n";
  out += "    \"connected_at\": " + quoted(c.connected_at) + "\n";
  out += "  }\n}";
  return out;
}

// Nothing is returned both for a file that says null and for a broken one; save_google_connection
// has to tell these apart itself.
std::optional<Connection> parse_google_connection(std::string_view text) {
  // The strict parser refuses repeated keys, bad UTF-8 and trailing text.
  auto parsed = json::parse_strict(text);
  if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
  const Json& root = parsed.value();
  auto it = root.find("google");
  if (it == root.end() || it->is_null()) return std::nullopt;
  return read_connection(*it);
}

std::optional<Connection> load_google_connection() { return load_google_connection_from(connections_path()); }

std::optional<Connection> load_google_connection_from(const std::filesystem::path& file) {
  auto bytes = fs::read_file(file);
  if (!bytes.ok()) return std::nullopt;
  return parse_google_connection(bytes.value());
}

Status save_google_connection(const Connections& connections) {
  const auto path = connections_path();
  // "null" is a readable file too: only what no reader makes sense of is kept.
  auto guarded = base::move_aside_if_unreadable(path, [](std::string_view text) {
    auto parsed = json::parse_strict(text);
    if (!parsed.ok() || !parsed.value().is_object()) return false;
    auto it = parsed.value().find("google");
    return it == parsed.value().end() || it->is_null() || read_connection(*it).has_value();
  });
  // If the unreadable file could not be moved aside, stop here, or the write below would overwrite
  // it.
  if (!guarded) return guarded;
  // The file holds tokens, hence the secret modes for folder and file. The folder must exist
  // before the write.
  if (auto made = fs::create_dirs(path.parent_path(), fs::kSecretDirMode); !made.ok()) return made;
  auto written = fs::write_file_atomic(path, render_connections(connections), fs::kSecretFileMode);
  if (!written.ok()) return make_error(written.error());
  return {};
}

// Says that a well-formed record is stored, not that Google still accepts it; no request is made.
bool google_connected() { return load_google_connection().has_value(); }

// Requires https because the account key and the refresh token travel to this address; plain http
// is accepted for a local endpoint alone. Trailing slashes go, since the path appended later
// begins with one.
Result<std::string> connector_api_base() {
  std::string base = provider::resolve_api_base(config::kManagedBaseUrl);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!base.starts_with("https://") && !(base.starts_with("http://") && provider::is_local_endpoint(base)))
    return make_error("the connector service address must use https: " + base);
  return base;
}

Result<std::string> google_access_token(const std::string& account_key) {
  auto loaded = load_google_connection();
  if (!loaded) return make_error("no Google account is connected \u2014 run /connectors connect google");
  Connection connection = std::move(*loaded);
  // A token needs more than 60 seconds left to be reused, so that it does not run out during a
  // request: at time 1000, expiry 1061 is reused and 1060 is renewed.
  if (!connection.access_token.empty() && connection.expires_at > now_seconds() + 60) return connection.access_token;

  auto base = connector_api_base();
  if (!base.ok()) return std::move(base).take_error();
  net::Request request;
  request.url = base.value() + "/connectors/google/refresh";
  request.method = "POST";
  request.max_time = std::chrono::seconds(30);
  request.headers = {{"authorization", "Bearer " + account_key}, {"content-type", "application/json"}};
  Json body = Json::object();
  body["refresh_token"] = connection.refresh_token;
  request.body = json::compact(body);
  auto reply = net::fetch(request);
  if (!reply.ok()) return std::move(reply).take_error();

  // The reply is judged by its body alone.
  auto parsed = json::parse_value(utf8::trim(reply.value().body));
  if (!parsed.ok()) return make_error("the connector service replied unexpectedly");
  const JsonValue& value = parsed.value();
  if (auto message = error_message_in(value))
    return make_error(*message +
                      " \u2014 the connection may have been withdrawn; reconnect with /connectors connect google");
  if (!value.is_object() || !value.contains("access_token") || !value["access_token"].is_string() ||
      value["access_token"].get<std::string>().empty())
    return make_error("the connector service did not return an access token");
  // Assumed when expires_in is missing, negative or not a whole number. Renewed at time 10000,
  // such a token is stored with expiry 13600 and reused through 13539.
  std::uint64_t lifetime = 3600;
  if (auto it = value.find("expires_in"); it != value.end()) {
    if (it->is_number_unsigned()) lifetime = it->get<std::uint64_t>();
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) lifetime = it->get<std::uint64_t>();
  }
  // Only token and expiry change; the refresh token and account details loaded above are written
  // back as they were.
  connection.access_token = value["access_token"].get<std::string>();
  connection.expires_at = now_seconds() + lifetime;
  // A failed write only costs a renewal next time.
  (void)save_google_connection(Connections{connection});
  return connection.access_token;
}

}  // namespace orvek::connectors
