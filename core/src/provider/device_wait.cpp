/*
 * Polls until a device sign-in is approved, denied, expired or given up, using the caller's clock,
 * sleep and poll. Each round sleeps before it polls, so even the first poll waits one interval.
 */
#include "provider/device_wait.hpp"

#include <algorithm>

namespace orvek::provider {

namespace {

constexpr std::uint64_t kLongestWaitSeconds = 24 * 3600;

}  // namespace

DeviceWaitEnd wait_for_device_approval(const DeviceStart& start, const DeviceWaitServices& services) {
  using Kind = DeviceWaitEnd::Kind;
  // A lifetime of 10 becomes 60 seconds, and the upper bound keeps a huge value from overflowing
  // the deadline.
  const auto lifetime = std::chrono::seconds(std::clamp<std::uint64_t>(start.expires_in, 60, kLongestWaitSeconds));
  const auto interval =
      std::chrono::seconds(std::clamp<std::uint64_t>(start.interval == 0 ? 1 : start.interval, 1, kLongestWaitSeconds));
  const auto deadline = services.now() + lifetime;
  for (;;) {
    if (!services.sleep(interval)) return {Kind::GivenUp, {}};
    if (services.now() > deadline) return {Kind::Expired, {}};
    DevicePoll poll = services.poll(start.device_ziru);
    switch (poll.kind) {
      case DevicePoll::Kind::Pending:
      case DevicePoll::Kind::Failed:
        // A failed poll is not final: the next round tries again until the deadline.
        continue;
      case DevicePoll::Kind::Approved:
        return {Kind::Approved, std::move(poll.signed_in)};
      case DevicePoll::Kind::Denied:
        return {Kind::Denied, {}};
      case DevicePoll::Kind::Expired:
        return {Kind::Expired, {}};
    }
  }
}

}  // namespace orvek::provider
