#include "agent/provider_errors.hpp"

#include <gtest/gtest.h>

using namespace orvek::agent;

namespace {
const std::string kDaily =
    "⏸ Today's allowance is used — it resets at midnight UTC. Everything written so far is on disk and the "
    "conversation is saved. To keep going now, top up at orvek.dev/dashboard — credits never expire — then /continue.";
const std::string kMonthly =
    "⏸ This month's allowance is used — it frees up as the 30-day window rolls on. Everything written so far is on "
    "disk and the conversation is saved. To keep going now, top up at orvek.dev/dashboard — credits never expire — "
    "then /continue.";
}  // namespace

TEST(ProviderErrors, UsageLimitsPauseAndOtherErrorsFail) {
  struct Case {
    std::string error;
    bool allowance;
    std::string text;  // the outcome's text
  };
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
    EXPECT_EQ(out.status, c.allowance ? RunStatus::Completed : RunStatus::Failed);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.input_tokens + out.output_tokens + out.cache_read_tokens + out.cache_write_tokens, 10u);
    EXPECT_EQ(out.cache_write_tokens, 4u);
  }
}
