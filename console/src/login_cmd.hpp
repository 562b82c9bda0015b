#pragma once
// /login: signs in to the managed model service, by device code (approved in
// a browser) or by e-mail and password, and stores the access token.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "config/settings.hpp"
#include "provider/signin.hpp"

namespace orvek::console {

struct ReplState;
class Terminal;

// The outside world of a sign-in; `real_login_services` gives the real one.
struct LoginServices {
  std::function<Result<provider::DeviceStart>()> start_device;
  std::function<provider::DevicePoll(std::string_view device_code)> poll_device;
  std::function<Result<provider::SignedIn>(std::string_view email, std::string_view password)> password_sign_in;
  // Asks for the password on the terminal with echo off.
  std::function<Result<std::string>(std::string_view email)> read_password;
  std::function<void(const std::string& url)> open_browser;
  std::function<Status(const config::Settings&)> save_settings;
  std::function<std::chrono::steady_clock::time_point()> now;
  // Waits; false when the wait was given up (Ctrl-C).
  std::function<bool(std::chrono::milliseconds)> sleep;
};

LoginServices real_login_services();

// Signs in and stores the token in the settings (in memory and on disk).
// Returns the account's label ("email" or "email · name") or the error text.
Result<std::string> account_command(Terminal& term, ReplState& state, std::string_view argument,
                                    const LoginServices& services);
Result<std::string> account_command(Terminal& term, ReplState& state, std::string_view argument);

// The sign-in page as shown to the user: the site's host and "/activate".
std::string activation_address(std::string_view site_url);

// Reads one line from the controlling terminal with echo off.
Result<std::string> read_hidden_line(std::string_view prompt);

}  // namespace orvek::console
