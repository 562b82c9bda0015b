#pragma once
// The stored Google grant (connections.json in the configuration folder) and
// the hand-out of a usable access token, renewed through the connector
// service when the stored one is about to run out.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvek::connectors {

struct Connection {
  std::string refresh_token;
  std::string access_token;
  std::uint64_t expires_at = 0;  // Unix seconds
  std::string account;
  std::string connected_at;
  bool operator==(const Connection&) const = default;
};

struct Connections {
  std::optional<Connection> google;
  bool operator==(const Connections&) const = default;
};

inline constexpr const char* kNotConnectedMessage =
    "No Google account is connected. Run /connectors connect google first.";

// <configuration folder>/orvek-ziru/connections.json
std::filesystem::path connections_path();

// The file's text in its fixed layout.
std::string render_connections(const Connections& connections);
// The strict reader: none for anything but a well-formed file.
std::optional<Connection> parse_google_connection(std::string_view text);

// None when the file is missing or unusable; nothing is reported.
std::optional<Connection> load_google_connection();
std::optional<Connection> load_google_connection_from(const std::filesystem::path& file);
// Writes the whole file atomically, 0600 in a 0700 folder. A file that exists
// but does not read as connections is moved aside first. The error is the
// system's reason alone.
Status save_google_connection(const Connections& connections);
bool google_connected();

// A token for the next Google request: the stored one while it has more than
// a minute left, else a renewed one (written back).
Result<std::string> google_access_token(const std::string& account_key);

// The text at "/error/message" of a service reply, when there is one.
std::optional<std::string> error_message_in(const JsonValue& reply);

// The connector service's base: the managed API base without trailing
// slashes. Refused when it would send the key in the clear off this machine.
Result<std::string> connector_api_base();

}  // namespace orvek::connectors
