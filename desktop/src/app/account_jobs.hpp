#pragma once
// The Settings screen's background work: signing in to the managed service
// (by a device code approved in the browser, or by e-mail and password) and
// asking whether a newer release exists. Each runs on a thread of its own and
// reports through its channel; the drains take the messages in. The outside
// world comes in as functions so the threads can be driven in tests.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace orvek::desktop {

inline constexpr const char* kCodeExpired = "That code expired. Try signing in again.";
inline constexpr const char* kCodeRejected = "That request was rejected in the browser.";
inline constexpr const char* kMissingCredentials = "Enter your email and password.";

struct DeviceSignInServices {
  std::function<Result<provider::DeviceStart>()> start;
  std::function<provider::DevicePoll(std::string_view device_code)> poll;
  std::function<void(const std::string& url)> open_browser;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
};
DeviceSignInServices real_device_sign_in_services();

using PasswordSignIn = std::function<Result<provider::SignedIn>(std::string_view email, std::string_view password)>;
using UpdateFetch = std::function<Result<host::UpdateInfo>()>;

// The threads' bodies. A cancel flag set up for the thread
// (platform/thread_cancel.hpp) ends their requests, and the device
// sign-in's wait, which then sends nothing more.
void device_sign_in_job(Sender<SignInUpdate> tx, const DeviceSignInServices& services);
void password_sign_in_job(Sender<SignInUpdate> tx, std::string email, std::string password,
                          const PasswordSignIn& sign_in);
void check_for_updates(Sender<UpdateCheckResult> tx, const UpdateFetch& fetch);

// "🌐 Sign in with browser": starts the device sign-in unless one runs; the
// approval page opens through the App's `open_url` hook.
void start_device_sign_in(App& app);
void start_device_sign_in(App& app, DeviceSignInServices services);
// "Sign in": takes the password out of its field; both must be given.
void start_password_sign_in(App& app, PasswordSignIn sign_in = provider::sign_in_with_password);
// "Check for updates": one check at a time.
void start_update_check(App& app, UpdateFetch fetch = host::fetch_update_info);

}  // namespace orvek::desktop
