// The device sign-in wait, driven by a scripted site and a clock that moves
// only when the wait sleeps.
#include "provider/device_wait.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <vector>

using namespace orvek;
using namespace orvek::provider;
using namespace std::chrono_literals;
using End = DeviceWaitEnd::Kind;
using Poll = DevicePoll::Kind;

namespace {

struct Script {
  std::deque<DevicePoll> polls;  // then Pending for ever
  std::size_t give_up_at = 0;    // the sleep (1-based) during which the user gives up; 0 never
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::string> polled;
  std::chrono::steady_clock::time_point clock{};

  DeviceWaitServices services() {
    DeviceWaitServices s;
    s.poll = [this](std::string_view code) {
      polled.emplace_back(code);
      if (polls.empty()) return DevicePoll{};
      DevicePoll next = polls.front();
      polls.pop_front();
      return next;
    };
    s.sleep = [this](std::chrono::milliseconds d) {
      sleeps.push_back(d);
      clock += d;
      return sleeps.size() != give_up_at;
    };
    s.now = [this] { return clock; };
    return s;
  }
};

DeviceStart started(std::uint64_t expires_in, std::uint64_t interval) {
  return {"dev-1", "ABCD-EFGH", "https://site.test/activate", expires_in, interval};
}

}  // namespace

TEST(DeviceWait, EndsOnTheSitesAnswerAfterPassingFailures) {
  const SignedIn signed_in{"tok", "https://api.test", Account{"a@b.c", "A", ""}};
  struct Case {
    const char* label;
    std::deque<DevicePoll> polls;
    End end;
  } cases[] = {
      {"approved", {DevicePoll{}, DevicePoll{Poll::Failed, {}, "network down"}, DevicePoll{Poll::Approved, signed_in, ""}},
       End::Approved},
      {"denied", {DevicePoll{Poll::Failed, {}, "timeout"}, DevicePoll{Poll::Denied, {}, ""}}, End::Denied},
      {"expired by the site", {DevicePoll{}, DevicePoll{Poll::Expired, {}, ""}}, End::Expired},
  };
  for (auto& c : cases) {
    Script script;
    script.polls = c.polls;
    const DeviceWaitEnd end = wait_for_device_approval(started(600, 5), script.services());
    EXPECT_EQ(end.kind, c.end) << c.label;
    EXPECT_EQ(end.signed_in, c.end == End::Approved ? signed_in : SignedIn{}) << c.label;
    // A sleep of the announced interval comes before every poll.
    EXPECT_EQ(script.sleeps, std::vector<std::chrono::milliseconds>(c.polls.size(), 5s)) << c.label;
    EXPECT_EQ(script.polled, std::vector<std::string>(c.polls.size(), "dev-1")) << c.label;
  }
}

TEST(DeviceWait, TheLifetimeAndIntervalAreHeldWithinAMinuteAndADay) {
  constexpr auto kHuge = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* label;
    std::uint64_t expires_in, interval;
    std::size_t sleeps;
    std::chrono::milliseconds each;
  } cases[] = {
      // Too short a lifetime is raised to a minute; no interval polls every second.
      {"30 s, none", 30, 0, 61, 1s},
      {"600 s, 5 s", 600, 5, 121, 5s},
      {"interval past the lifetime", 60, 90, 1, 90s},
      // Announced values that do not fit a clock would otherwise end the wait
      // at once or poll without pause.
      {"absurd", kHuge, kHuge, 2, 24h},
      {"a lifetime past a day", 3 * 24 * 3600, 3600, 25, 1h},
  };
  for (const Case& c : cases) {
    Script script;
    const DeviceWaitEnd end = wait_for_device_approval(started(c.expires_in, c.interval), script.services());
    EXPECT_EQ(end.kind, End::Expired) << c.label;
    EXPECT_EQ(script.sleeps, std::vector<std::chrono::milliseconds>(c.sleeps, c.each)) << c.label;
    EXPECT_EQ(script.polled.size(), c.sleeps - 1) << c.label;
  }
}

TEST(DeviceWait, GivingUpDuringASleepPollsNoMore) {
  Script script;
  script.give_up_at = 3;
  const DeviceWaitEnd end = wait_for_device_approval(started(600, 5), script.services());
  EXPECT_EQ(end.kind, End::GivenUp);
  EXPECT_EQ(script.sleeps.size(), 3u);
  EXPECT_EQ(script.polled.size(), 2u);
}
