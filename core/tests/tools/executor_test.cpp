#include "tools/executor.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"
#include "tools/catalog.hpp"

using namespace orvek::tools;
using orvek::JsonValue;
using orvek::test::TempDir;

namespace {

std::string run(const TempDir& root, const std::string& name, const JsonValue& input) {
  std::atomic<bool> cancel{false};
  return execute_tool(root.path(), orvek::agent::ToolCall{"id", name, input}, cancel);
}

}  // namespace

TEST(ExecuteTool, NamesMatchExactlyOrAreUnknown) {
  TempDir root;
  root.write("a.txt", "text");
  for (const char* name : {"Read_File", "read_file ", " read_file", "read", "update_plan", "spawn_subagent", ""}) {
    EXPECT_EQ(run(root, name, JsonValue{{"path", "a.txt"}}), std::string("error: unknown tool ") + name);
  }
  EXPECT_EQ(run(root, "read_file", JsonValue{{"path", "a.txt"}}), "text");
}

TEST(ExecuteTool, InputThatIsNotAnObjectMeansNoArguments) {
  TempDir root;
  for (const JsonValue& input : {JsonValue("a.txt"), JsonValue::array({"a.txt"}), JsonValue(nullptr)}) {
    EXPECT_EQ(run(root, "search", input), "error: empty query");
    EXPECT_EQ(run(root, "write_file", input), "error: empty path");
  }
}

TEST(ExecuteTool, AttachedFilesAreReadable) {
  TempDir root;
  TempDir elsewhere;
  const auto attached = elsewhere.write("brief.md", "the brief");
  std::atomic<bool> cancel{false};
  const orvek::agent::ToolCall call{"id", "read_file", JsonValue{{"path", attached.string()}}};
  EXPECT_EQ(execute_tool(root.path(), call, cancel, ReadScope{{attached}}), "the brief");
  EXPECT_TRUE(execute_tool(root.path(), call, cancel).starts_with("error: "));
}

TEST(ExecuteTool, RememberAnswersFromTheMemoryFile) {
  TempDir root;
  EXPECT_EQ(run(root, "remember", JsonValue{{"note", "tests run with ctest"}, {"category", "command"}}),
            "Remembered (1).");
  EXPECT_EQ(run(root, "remember", JsonValue{{"note", "tests run with ctest"}}),
            "Already known (or empty) \u2014 not added.");
  EXPECT_EQ(run(root, "remember", JsonValue::object()), "Already known (or empty) \u2014 not added.");
  EXPECT_EQ(run(root, "remember", JsonValue{{"note", "a second fact"}}), "Remembered (2).");
}

TEST(ExecuteTool, VerifyWithoutStepsSaysSo) {
  TempDir root;
  root.write("notes.txt", "nothing to build here");
  EXPECT_EQ(run(root, "verify", JsonValue::object()),
            "no verification commands were detected for this project (no build/test ladder found). Use "
            "run_command to build or test it directly.");
}

TEST(ExecuteTool, EveryHandledNameIsInTheCatalogue) {
  const auto core = core_tool_definitions();
  for (auto name : executor_tool_names()) {
    EXPECT_TRUE(std::any_of(core.begin(), core.end(), [&](const auto& t) { return t.name == name; })) << name;
  }
}

TEST(ExecuteTool, WebToolsAreDispatchedAndOffered) {
  TempDir root;
  // Refusals that need no network show the call reached the web tools.
  EXPECT_EQ(run(root, "http_get", JsonValue{{"url", "file:///etc/passwd"}}), "error: only http(s) URLs are allowed");
  EXPECT_EQ(run(root, "open_url", JsonValue{{"url", "ftp://x"}}), "error: only http(s) or file URLs can be opened");
  for (const char* name : {"http_get", "web_search", "check_page", "open_url", "http_check"}) {
    EXPECT_TRUE(executor_handles(name)) << name;
  }
}

TEST(ExecuteTool, NavigationToolsAnswerFromTheProjectIndex) {
  TempDir root;
  root.write("app.py", "class Greeter:\n    def hello(self):\n        return 1\n\n\ndef start():\n    Greeter().hello()\n");
  EXPECT_NE(run(root, "definition", JsonValue{{"name", "start"}}).find("app.py:6  (function)"), std::string::npos);
  EXPECT_EQ(run(root, "definition", JsonValue{{"name", "missing"}}), "No definition found for \"missing\".");
  EXPECT_NE(run(root, "outline", JsonValue{{"path", "app.py"}}).find(" in Greeter"), std::string::npos);
  EXPECT_EQ(run(root, "rename_symbol", JsonValue{{"old", "start"}}), "error: both `old` and `new` are required");
  EXPECT_EQ(run(root, "rename_symbol", JsonValue{{"old", "start"}, {"new", "begin"}}),
            "Renamed \"start\" \u2192 \"begin\": 1 occurrence(s) across 1 file(s):\napp.py");
  EXPECT_NE(root.read("app.py").find("def begin():"), std::string::npos);
}
