#pragma once
// Signing in to the managed model service: by device code (the user approves
// the program in a browser) or by e-mail and password, and the account key
// that the connector tools send to the managed service. No state is kept:
// one curl request per call, nothing written to disk.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvek::provider {

// ORVEK_SITE_URL (read on every call) when it is set and not blank, else the
// built-in site; every trailing "/" removed.
std::string site_base_url();

struct SiteReply {
  std::uint32_t status = 0;  // 0 when no HTTP status arrived
  std::string body;
  bool operator==(const SiteReply&) const = default;
};

// A JSON POST to the site. Any HTTP status is a reply; only a transport
// failure is an error. The body goes to curl on standard input, so a
// password never shows on a command line.
Result<SiteReply> post_site_json(std::string_view path, const JsonValue& body);

// The site's own top-level "error" string, else "Sign-in failed (STATUS).".
std::string site_error_message(std::uint32_t status, std::string_view body);

struct DeviceStart {
  std::string device_ziru;
  std::string user_ziru;
  std::string verification_url_complete;
  std::uint64_t expires_in = 0;  // seconds
  std::uint64_t interval = 0;    // seconds between polls
  bool operator==(const DeviceStart&) const = default;
};

struct Account {
  std::string email;
  std::string name;
  std::string organization;
  bool operator==(const Account&) const = default;
};

struct SignedIn {
  std::string token;  // a secret: store it 0600, never log it
  std::string api_base;
  std::optional<Account> account;
  bool operator==(const SignedIn&) const = default;
};

struct DevicePoll {
  enum class Kind { Pending, Approved, Denied, Expired, Failed };
  Kind kind = Kind::Pending;
  SignedIn signed_in;  // Approved: its account is always present
  std::string error;   // Failed
};

// The strict readers of the site's replies (exposed for tests). A repeated
// key, trailing text or nesting past 128 levels is refused; errors end with
// the position in the text.
Result<DeviceStart> read_device_start(std::string_view text);
Result<SignedIn> read_signed_in(std::string_view text);

Result<DeviceStart> start_device_login();
// One poll is one request; the caller waits `interval` between polls.
DevicePoll poll_device_login(std::string_view device_code);
Result<SignedIn> sign_in_with_password(std::string_view email, std::string_view password);

inline constexpr std::string_view kNoAccountKeyMessage =
    "No Orvek account key is configured \u2014 run orvek-ziru and sign in with /login.";

// The managed service entry's own key (access-token form), whichever provider
// is active: another provider's key is never sent to the managed service.
Result<std::string> managed_account_key();

}  // namespace orvek::provider
