#pragma once
// Connecting a Google account (Drive and Gmail) from the console: the
// connector service's client configuration, the browser's redirect to a
// one-shot listener on this machine, the exchange of the code for a lasting
// grant, and removing the grant from this machine again.
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "connectors/google_connection.hpp"
#include "platform/loopback_listener.hpp"

namespace orvek::connectors {

struct AuthConfig {
  std::string client_id;
  std::vector<std::string> scopes;
  bool operator==(const AuthConfig&) const = default;
};

inline constexpr std::string_view kNotConfiguredMessage =
    "connectors are not configured on this server yet \u2014 ask whoever runs it to set the Google credentials";

// The service's reply: an object with `client_id` (and `scopes`), or the
// array of the two; none when it is anything else.
std::optional<AuthConfig> read_auth_config(std::string_view body);

Result<AuthConfig> fetch_connector_config(const std::string& account_key);

// 32 lower-case hex digits: 16 unguessable, then the process id.
std::string random_state_token();

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percent_encode_query(std::string_view text);

// Google's page that starts the sign-in for this client, redirect and state.
std::string authorization_url(const AuthConfig& config, std::string_view redirect_uri, std::string_view state);

struct RedirectWait {
  std::chrono::milliseconds limit = std::chrono::seconds(300);
  const std::atomic<bool>* cancel = nullptr;  // Ctrl-C at the console
};

inline constexpr std::string_view kSignInTimedOut = "the sign-in timed out \u2014 run it again when you are ready";
inline constexpr std::string_view kSignInCancelled = "the sign-in was cancelled";

// Answers each request to the listener with a small page until one brings the
// code back with the expected state (the code), declines or carries another
// state (an error), or the wait ends. The listener is closed on return.
Result<std::string> await_sign_in_redirect(platform::LoopbackListener listener, const std::string& expected_state,
                                           RedirectWait wait = {});

// The connector service turns the code into a grant; nothing is stored here.
Result<Connection> exchange_connector_code(const std::string& account_key, const std::string& code,
                                           const std::string& redirect_uri);

// Writes the Google entry as null; the report, or "could not update connections: ...".
Result<std::string> disconnect_google();

}  // namespace orvek::connectors
