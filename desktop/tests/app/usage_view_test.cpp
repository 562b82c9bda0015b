// The Usage screen's figures over the App's counters and the project's log,
// and the CSV export of the records as last loaded.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/conversation/run_controls.hpp"
#include "app/conversation_bridge.hpp"
#include "app/drains.hpp"
#include "app/usage_view.hpp"
#include "app_fixture.hpp"
#include "base/fs.hpp"
#include "support/model_server.hpp"

namespace orvek::desktop {
namespace {

provider::UsageRecord record(std::string model, std::uint64_t input, std::uint64_t output, std::uint64_t cache_read,
                             double cost) {
  provider::UsageRecord r;
  r.ts = 1'700'000'000;
  r.provider = "p";
  r.model = std::move(model);
  r.input = input;
  r.output = output;
  r.cache_read = cache_read;
  r.cost = cost;
  return r;
}

TEST_F(AppTest, AnEmptyProjectShowsZerosAndNoGrid) {
  App app = make_app();
  refresh_usage(app);
  settle(app);
  const UsageTexts t = usage_texts(app);
  EXPECT_EQ(t.conversation_tokens, "0 input · 0 output · 0 cached");
  EXPECT_EQ(t.conversation_cost, "Cost: $0.0000");
  EXPECT_FALSE(t.conversation_saving);
  EXPECT_EQ(t.all_time_heading, "All time · 0 requests");
  EXPECT_EQ(t.all_time_tokens, "0 input · 0 output · 0 cached");
  EXPECT_EQ(t.all_time_cost, "Cost: $0.0000");
  EXPECT_FALSE(t.all_time_saving);
  EXPECT_TRUE(t.by_model.empty());
  EXPECT_FALSE(can_export_usage(app));
}

// Each of the three input figures counts its own tokens.
TEST_F(AppTest, TheThreeInputFiguresAndTheSavings) {
  App app = make_app();
  app.conversation.settings.providers["claude"] = {config::ProviderKind::Anthropic, "https://api.anthropic.com", "k",
                                      "claude-sonnet-5"};
  app.conversation.settings.active_provider = "claude";
  // One request of the model, logged and counted as its end counts it.
  const protocol::TokenUsage turn{1'234, 0, 20'000, 0};
  conversation::settle_run_usage(
      app.conversation, turn, provider::record_request_usage(trimmed_project(app), "claude", "claude-sonnet-5", turn));
  refresh_usage(app);
  settle(app);
  UsageTexts t = usage_texts(app);
  EXPECT_EQ(t.conversation_tokens, "21.2k input · 0 output · 20.0k cached");
  // 1,234 × $3 + 20,000 × $3 × 0.1, per million.
  EXPECT_EQ(t.conversation_cost, "Cost: $0.0097");
  EXPECT_EQ(t.conversation_saving, "Prompt caching saved ~$0.0540 (20.0k tokens read from cache)");
  EXPECT_EQ(t.all_time_heading, "All time · 1 requests");
  EXPECT_EQ(t.all_time_tokens, "1.2k input · 0 output · 20.0k cached");
  EXPECT_EQ(t.all_time_saving, "Prompt caching saved ~$0.0540 (20.0k tokens) — that's off your bill.");
  ASSERT_EQ(t.by_model.size(), 1u);
  EXPECT_EQ(t.by_model[0], (std::array<std::string, 5>{"claude-sonnet-5", "1", "21.2k", "0", "$0.0097"}));

  // A model without prices saves nothing, however much was cached.
  app.conversation.settings.providers["claude"].model = "unpriced";
  t = usage_texts(app);
  EXPECT_FALSE(t.conversation_saving);
  EXPECT_TRUE(t.all_time_saving) << "the log prices each record by its own model";
}

// The user may pick another model, or switch to another provider, while a
// request goes: its turns still count, in the totals and in the project's
// log, at the provider and model that answered.
TEST_F(AppTest, ARequestIsRecordedAtTheModelItRanOn) {
  struct Change {
    const char* name;
    std::function<void(App&)> apply;
  };
  const Change changes[] = {
      // $1 and $5 a million: this model would make it 1 + 0.5.
      {"another model", [](App& app) { app.conversation.settings.providers["loopback"].model = "claude-haiku-test"; }},
      {"another provider", [](App& app) { app.conversation.settings.active_provider = "elsewhere"; }},
  };
  for (const Change& change : changes) {
    for (const bool agent_run : {true, false}) {
      SCOPED_TRACE(std::string(change.name) + (agent_run ? ", agent run" : ", plain chat"));
      test::ModelServer server;
      App app = make_app();
      settle(app);
      // $5 a million input tokens and $25 a million output tokens: 5 + 2.5.
      app.conversation.settings.providers["loopback"] = {.kind = config::ProviderKind::Anthropic,
                                            .base_url = server.base_url(),
                                            .api_key = "sk-test",
                                            .model = "claude-opus-test"};
      app.conversation.settings.providers["elsewhere"] = {.kind = config::ProviderKind::OpenAi,
                                             .base_url = "http://127.0.0.1:1/v1",
                                             .api_key = "sk-other",
                                             .model = "claude-haiku-test"};
      app.conversation.settings.active_provider = "loopback";
      server.push(test::ScriptedTurn::say("Done.").usage(1'000'000, 100'000));
      for (int i = 0; i < 3; ++i) server.push(test::ScriptedTurn::say("Checked."));
      const double today_before = app.conversation.spent_today;
      app.conversation.agent_mode = agent_run;
      app.conversation.composer_text = "say done";
      send_message_from_app(app);
      ASSERT_TRUE(app.conversation.busy);
      change.apply(app);
      ASSERT_TRUE(app.conversation.workers->join_for(std::chrono::seconds(60)));
      ASSERT_TRUE(test::eventually([&] {
        drain_all(app);
        return !app.conversation.busy;
      }));

      EXPECT_DOUBLE_EQ(conversation::conversation_cost(app.conversation), 7.5);
      EXPECT_DOUBLE_EQ(app.conversation.spent_today - today_before, 7.5);
      refresh_usage(app);
      settle(app);
      ASSERT_FALSE(app.usage.records.empty());
      for (const provider::UsageRecord& record : app.usage.records) {
        EXPECT_EQ(record.provider, "loopback");
        EXPECT_EQ(record.model, "claude-opus-test");
      }
      EXPECT_DOUBLE_EQ(app.usage.records.back().cost, 7.5);
    }
  }
}

TEST_F(AppTest, RowsPerModelInByteOrderWithCatalogueNames) {
  App app = make_app();
  app.usage.records = {record("zeta", 10, 1, 0, 0.5), record("orvek-core", 2'000, 3, 500, 0.25),
                       record("", 1, 1, 0, 0), record("zeta", 5, 1, 0, 0.5)};
  const UsageTexts t = usage_texts(app);
  ASSERT_EQ(t.by_model.size(), 3u);
  EXPECT_EQ(t.by_model[0][0], "");
  EXPECT_EQ(t.by_model[1], (std::array<std::string, 5>{"Orvek Core", "1", "2.5k", "3", "$0.2500"}));
  EXPECT_EQ(t.by_model[2], (std::array<std::string, 5>{"zeta", "2", "15", "2", "$1.0000"}));
  EXPECT_EQ(t.all_time_heading, "All time · 4 requests");
}

TEST_F(AppTest, ExportWritesTheRecordsAsLastLoaded) {
  App app = make_app();
  app.usage.records = {record("a", 1, 2, 3, 0.125), record("b,c", 4, 5, 6, 1)};
  const auto out = home_.path() / "out" / "usage.csv";
  export_usage_csv(app, out);
  EXPECT_EQ(app.project.status, "Exported usage to " + out.string());
  auto text = fs::read_file(out);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "timestamp,provider,model,input,output,cache_read,cache_write,cost\n"
            "2023-11-14 22:13:20,p,a,1,2,3,0,0.125000\n"
            "2023-11-14 22:13:20,p,\"b,c\",4,5,6,0,1.000000\n");

  // A folder where the file should go.
  std::filesystem::create_directories(home_.path() / "taken");
  export_usage_csv(app, home_.path() / "taken");
  EXPECT_TRUE(app.project.status.starts_with("Export failed: ")) << app.project.status;

  // Refreshing over a project without a log empties the list: nothing to export.
  refresh_usage(app);
  settle(app);
  EXPECT_FALSE(can_export_usage(app));
  app.project.status.clear();
  export_usage_csv(app, out);
  EXPECT_EQ(app.project.status, "");
}

}  // namespace
}  // namespace orvek::desktop
