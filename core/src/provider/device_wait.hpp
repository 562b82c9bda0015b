#pragma once
// The wait after a device sign-in has started: polling the site until the
// user approves or rejects the code in the browser, the code's lifetime runs
// out, or the user gives up. Both programs wait the same way; only how they
// sleep and what they show differ.
#include <chrono>
#include <functional>
#include <string_view>

#include "provider/signin.hpp"

namespace orvek::provider {

struct DeviceWaitServices {
  std::function<DevicePoll(std::string_view device_code)> poll;
  // Waits the given time; false when the user gave up meanwhile.
  std::function<bool(std::chrono::milliseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
};

struct DeviceWaitEnd {
  enum class Kind { Approved, Denied, Expired, GivenUp };
  Kind kind = Kind::Expired;
  SignedIn signed_in;  // Approved
};

// Sleeps the announced interval (a second when none) before each poll, for
// the announced lifetime but at least a minute. A failed poll is passing: the
// wait goes on. Past a day an announced lifetime or interval is the site's
// mistake, so each is held to a day.
DeviceWaitEnd wait_for_device_approval(const DeviceStart& start, const DeviceWaitServices& services);

}  // namespace orvek::provider
