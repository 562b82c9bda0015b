/*
 * Checks how a provider's error ends a run. A used-up allowance becomes a pause with a message
 * about topping up, while other errors fail the run and keep their own text. The last test takes
 * the dashboard address out of that message and compares its host with the built-in sign-in,
 * download and API addresses.
 */
#include "agent/provider_errors.hpp"

#include "host/update_check.hpp"
#include "provider/endpoint.hpp"
#include "provider/signin.hpp"

#include <gtest/gtest.h>

#include "../config/env_guard.hpp"

using namespace orvek::agent;
using namespace orvek::protocol;

namespace {
// Also the text for a limit whose error does not say which period it covers.
const std::string kDaily =
    "⏸ Today's allowance is used — it resets at midnight UTC. Everything written so far is on disk and the "
    "conversation is saved. To keep going now, top up at orvekziru.com/dashboard — credits never expire — then /continue.";
const std::string kMonthly =
    "⏸ This month's allowance is used — it frees up as the 30-day window rolls on. Everything written so far is on "
    "disk and the conversation is saved. To keep going now, top up at orvekziru.com/dashboard — credits never expire — "
    "then /continue.";
}  // namespace

TEST(ProviderErrors, UsageLimitsPauseAndOtherErrorsFail) {
  struct Case {
    std::string error;
    bool allowance;
    std::string text;  // the outcome's text
  };
  // Matching ignores case but needs more than one loose word: "ALLOWANCE: spent" pauses, "your
  // allowance is low" does not. "Monthly" picks the wording only once an allowance error is
  // recognised, so the maintenance message stays a failure.
  const std::vector<Case> cases = {
      {"429: You exceeded your current quota, please check your plan", true, kDaily},
      {"Monthly ALLOWANCE: used up", true, kMonthly},
      {"ALLOWANCE: spent", true, kDaily},
      {"Daily Limit Reached for this key", true, kDaily},
      {"{\"error\":{\"code\":\"insufficient_quota\"}}", true, kDaily},
      {"your allowance is low", false, "your allowance is low"},
      {"monthly maintenance window", false, "monthly maintenance window"},
      {"the model server closed the connection without sending a reply", false,
       "the model server closed the connection without sending a reply"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_allowance_error(c.error), c.allowance) << c.error;
    const RunOutcome out = finish_on_provider_error(c.error, {UserText{"req"}}, TokenUsage{1, 2, 3, 4});
    EXPECT_EQ(out.text, c.text) << c.error;
    EXPECT_EQ(out.paused, c.allowance);
    // A pause is reported as Completed, so only the paused flag tells it from a finished run.
    EXPECT_EQ(out.status, c.allowance ? RunStatus::Completed : RunStatus::Failed);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.input_tokens + out.output_tokens + out.cache_read_tokens + out.cache_write_tokens, 10u);
    // The sum of 10 would also hold with two counters swapped; this pins the last one.
    EXPECT_EQ(out.cache_write_tokens, 4u);
  }
}

// Every built-in address of the managed service names the same site: the
// dashboard people are sent to must be on the site they sign in at, download
// from and whose API the managed provider calls.
TEST(ProviderErrors, BuiltInServiceAddressesShareOneHost) {
  orvek::test::EnvGuard env;
  // These variables are cleared first so that the built-in addresses are compared, not ones set on
  // the host.
  env.unset("ORVEK_SITE_URL");
  env.unset("ORVEK_DOWNLOAD_URL");
  env.unset("ORVEK_API_BASE");
  const std::string message = allowance_message("daily limit");
  const std::string before = "top up at ";
  const std::size_t at = message.find(before);
  ASSERT_NE(at, std::string::npos);
  // The address runs from the end of "top up at " to the next space.
  const std::string dashboard = message.substr(at + before.size(), message.find(' ', at + before.size()) - at - before.size());
  ASSERT_TRUE(dashboard.ends_with("/dashboard")) << dashboard;
  const std::string host = dashboard.substr(0, dashboard.size() - std::string("/dashboard").size());
  EXPECT_EQ(orvek::provider::site_base_url(), "https://" + host);
  EXPECT_EQ(orvek::host::download_base(), "https://" + host + "/download");
  EXPECT_EQ(orvek::provider::resolve_api_base("orvek://managed"), "https://api." + host + "/v1");
}
