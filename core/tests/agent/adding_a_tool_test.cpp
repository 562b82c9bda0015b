// A new tool is one handler and one record with its definition, written in
// its family's own place: nothing else in the program changes for it to be
// offered, checked, asked about, labelled, run and reported.
#include <gtest/gtest.h>

#include <algorithm>

#include "run_harness.hpp"
#include "tools/approval.hpp"
#include "tools/executor.hpp"
#include "tools/registry.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_schema.hpp"
#include "tools/tool_sets.hpp"

using namespace orvek;
using protocol::ToolSet;
using test::call;
using test::reply;

namespace {

// The handler.
std::string shout_tool(const protocol::ToolContext& c) {
  std::string text = tools::string_arg(c.input, "text");
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text + "!";
}

// The record, registered the way every family registers its tools.
void register_shout_tools(protocol::ToolRegistry& registry, const platform::OsWords&) {
  using namespace tools::schema;
  registry.add({.definition = definition("shout", "Repeat a text in capitals.",
                                         params({{"text", string_prop("What to shout.")}}, {"text"})),
                .sets = ToolSet::Ziru | ToolSet::Work,
                .run = shout_tool,
                .approval = protocol::always(protocol::Approval::Ask),
                .label = protocol::arg_label("📣 Shouting ", "text"),
                .echo_output = true});
}

protocol::ToolRegistry program_with_shout() {
  protocol::ToolRegistry registry = tools::build_registry(platform::os_words());
  register_shout_tools(registry, platform::os_words());
  return registry;
}

std::vector<std::string> names_of(const std::vector<protocol::ToolDefinition>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.name);
  return out;
}

}  // namespace

TEST(AddingATool, OneHandlerAndOneRecordMakeItAToolOfTheProgram) {
  const protocol::ToolRegistry registry = program_with_shout();
  test::TempDir dir;
  std::atomic<bool> cancel{false};

  // Offered in the sets its record names, after the published lists.
  EXPECT_EQ(names_of(tools::select_tools_for_mode(protocol::AgentMode::Ziru, registry)).back(), "shout");
  EXPECT_EQ(names_of(tools::select_tools_for_mode(protocol::AgentMode::Work, registry)).back(), "shout");
  const auto chat = names_of(tools::select_tools_for_mode(protocol::AgentMode::Chat, registry));
  EXPECT_EQ(std::count(chat.begin(), chat.end(), "shout"), 0);

  // Run by the executor once its arguments fit its schema.
  const protocol::ToolCall ok = call("1", "shout", R"({"text":"hello"})");
  EXPECT_EQ(tools::execute_tool(registry, dir.path(), ok, cancel), "HELLO!");
  EXPECT_EQ(tools::execute_tool(registry, dir.path(), call("2", "shout", R"({"txt":"hello"})"), cancel),
            "error: missing required argument `text` (a string)");
  EXPECT_EQ(tools::execute_tool(registry, dir.path(), call("3", "shout", R"({"text":5})"), cancel),
            "error: argument `text` must be a string, not an integer");

  // Asked about and labelled by its record.
  EXPECT_EQ(tools::approval_for(registry, dir.path(), ok), protocol::Approval::Ask);
  EXPECT_EQ(tools::call_label(registry, ok), "📣 Shouting hello");

  // The program's own registry is untouched by it.
  EXPECT_EQ(tools::find_tool("shout"), nullptr);
}

TEST(AddingATool, ARunOffersItChecksItAndRunsIt) {
  const protocol::ToolRegistry registry = program_with_shout();
  test::RunHarness h;
  h.script.push_back(reply("", {call("1", "shout", R"({"words":"hi"})")}));
  h.script.push_back(reply("", {call("2", "shout", R"({"text":"hi"})")}));
  h.script.push_back(reply("Shouted."));
  agent::RunServices s = h.services();
  s.tools = &registry;
  s.tools_for_context = [&](protocol::AgentMode mode, std::uint64_t) {
    return tools::select_tools_for_mode(mode, registry);
  };
  s.execute_tool = [&](const std::filesystem::path& root, const protocol::ToolCall& c, const std::atomic<bool>& cancel) {
    h.executed.push_back(c);
    return tools::execute_tool(registry, root, c, cancel);
  };
  const protocol::RunOutcome out = agent::run_agent_with(
      s,
      agent::RunRequest{.provider = h.provider, .model = "test-model", .text = "shout hi",
                        .project_root = h.dir.path(), .mode = protocol::AgentMode::Ziru, .max_steps = 10,
                        .review_before_finish = false},
      h.cancel, [&](const protocol::AgentEvent& ev) { h.events.push_back(ev); },
      [&](const protocol::ToolCall& c) {
        h.asked.push_back(c);
        return true;
      });
  EXPECT_EQ(out.text, "Shouted.");
  // The call without its argument never reached the user or the handler.
  ASSERT_EQ(h.asked.size(), 1u);
  EXPECT_EQ(h.asked[0].id, "2");
  ASSERT_EQ(h.executed.size(), 1u);
  const auto results = std::get<protocol::ToolResults>(out.messages.at(2)).results;
  EXPECT_EQ(results.at(0).content, "error: missing required argument `text` (a string)");
  EXPECT_EQ(std::get<protocol::ToolResults>(out.messages.at(4)).results.at(0).content, "HI!");
  // Its label in the activity feed, its output echoed as its record says.
  const auto activities = h.activities();
  EXPECT_NE(std::find(activities.begin(), activities.end(), "📣 Shouting hi"), activities.end());
  const auto texts = h.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "HI!"), texts.end());
}
