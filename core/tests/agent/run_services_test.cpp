/*
 * Checks the services that default_run_services hands to a run: the tool list chosen for a mode
 * and context window, and the turning of a written path into one under the project root. Tool
 * lists are compared with the catalogue's own answer, and paths with a table of results.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/run_loop.hpp"
#include "support/temp_dir.hpp"
#include "tools/tool_sets.hpp"

using namespace orvek;
using namespace orvek::agent;
using namespace orvek::protocol;
using ::testing::ElementsAre;

namespace {

// Keeps the catalogue's order, so comparing two results also compares order, but no other field of
// a definition.
std::vector<std::string> names(const std::vector<protocol::ToolDefinition>& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t.name);
  return out;
}

}  // namespace

TEST(RunServices, ToolSetsComeFromTheCatalogue) {
  const RunServices s = default_run_services();
  for (AgentMode mode : {AgentMode::Ziru, AgentMode::Work, AgentMode::Motion, AgentMode::Chat}) {
    // 32767 and 32768 are neighbours, so a change of tool set between them is compared on both
    // sides.
    for (std::uint64_t window : {std::uint64_t{8000}, std::uint64_t{32767}, std::uint64_t{32768}, std::uint64_t{200000}}) {
      EXPECT_EQ(names(s.tools_for_context(mode, window)), names(tools::tools_for_context(mode, window)));
    }
  }
  EXPECT_THAT(names(s.tools_for_context(AgentMode::Chat, 32767)), ElementsAre("read_file", "list_dir", "search"));
}

TEST(RunServices, WrittenPathsStayInsideTheProject) {
  const RunServices s = default_run_services();
  test::TempDir dir;
  const std::filesystem::path root = dir.path();
  struct Case {
    std::string path;
    std::string result;  // the path, or the refusal
  };
  // `a/../b` is refused although it would come out as `b` inside the root.
  const std::vector<Case> cases = {
      {"src\\main.rs", (root / "src/main.rs").string()},
      {"./a.txt", (root / "a.txt").string()},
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
