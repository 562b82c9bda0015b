#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/run_loop.hpp"

using namespace orvek;
using namespace orvek::agent;
using ::testing::ElementsAre;

namespace {

std::vector<std::string> names(const std::vector<tools::ToolDefinition>& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t.name);
  return out;
}

}  // namespace

TEST(RunServices, ToolSetsByModeAndWindow) {
  const RunServices s = default_run_services();
  EXPECT_THAT(names(s.tools_for_context(AgentMode::Chat, 32768)),
              ElementsAre("read_file", "read_doc", "list_dir", "http_get", "web_search", "check_page", "search"));
  EXPECT_THAT(names(s.tools_for_context(AgentMode::Chat, 32767)), ElementsAre("read_file", "list_dir", "search"));
  EXPECT_THAT(names(s.tools_for_context(AgentMode::Ziru, 8000)),
              ElementsAre("update_plan", "read_file", "list_dir", "write_file", "edit_file", "search", "run_command",
                          "verify", "start_app", "app_logs", "stop_app"));
  EXPECT_THAT(names(s.tools_for_context(AgentMode::Work, 8000)),
              ElementsAre("update_plan", "read_file", "list_dir", "write_file", "edit_file", "search", "run_command"));
  const auto motion = names(s.tools_for_context(AgentMode::Motion, 200000));
  EXPECT_EQ(motion.size(), 29u);
  EXPECT_THAT(motion, ::testing::Contains("import_voiceovers"));
  EXPECT_EQ(motion.front(), "update_plan");
  const auto ziru = names(s.tools_for_context(AgentMode::Ziru, 200000));
  EXPECT_TRUE(ziru.size() == 42u || ziru.size() == 48u) << ziru.size();
}

TEST(RunServices, WrittenPathsStayInsideTheProject) {
  const RunServices s = default_run_services();
  const std::filesystem::path root = "/project";
  struct Case {
    std::string path;
    std::string result;  // the path, or the refusal
  };
  const std::vector<Case> cases = {
      {"src\\main.rs", "/project/src/main.rs"},
      {"./a.txt", "/project/a.txt"},
      {"a/../b", "`..` is not allowed"},
      {"/etc/x", "invalid path"},
      {"", "empty path"},
      {".", "empty path"},
      {"C:/anything",
       "`C:/anything` is outside the project. Use a path relative to the project root, such as `src/index.js`."},
      {"c:", "`c:` is outside the project. Use a path relative to the project root, such as `src/index.js`."},
  };
  for (const auto& c : cases) {
    const auto r = s.resolve_project_path(root, c.path);
    EXPECT_EQ(r.ok() ? r.value().string() : r.error(), c.result) << c.path;
  }
}
