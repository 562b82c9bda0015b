/*
 * Checks the workflows that ship with the program: the builtin list and the catalogue list, their
 * ids and order, the placeholders in their prompts, and the CI file that one of them carries.
 * Other tests pick records by position, so the order pinned here matters beyond this place. The CI
 * file is parsed by a real YAML reader through Python, and that test is skipped where Python or
 * PyYAML is absent.
 */
#include "workflows/workflow_catalog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "support/python.hpp"
#include "support/temp_dir.hpp"

namespace workflows = orvek::workflows;
using workflows::Workflow;
using ::testing::ElementsAre;

namespace {
// Reduces a list to its ids in order, so that one matcher checks both membership and position.
std::vector<std::string> ids(const std::vector<Workflow>& list) {
  std::vector<std::string> out;
  for (const Workflow& w : list) out.push_back(w.id);
  return out;
}
}  // namespace

TEST(WorkflowCatalog, IdsOrderAndResources) {
  const auto builtins = workflows::builtin_workflows();
  const auto catalog = workflows::catalog_workflows();
  EXPECT_THAT(ids(builtins), ElementsAre("release-readiness", "security-remediation", "migrate", "incident",
                                         "add-tests", "update-deps"));
  EXPECT_THAT(ids(catalog), ElementsAre("document-project", "performance-pass", "accessibility-audit", "dockerize",
                                        "api-from-openapi", "cleanup-dead-ziru", "setup-ci"));
  // One set serves both lists, so an id used in the builtins and again in the catalogue is caught
  // as well.
  std::set<std::string> all;
  for (const auto* list : {&builtins, &catalog}) {
    for (const Workflow& w : *list) {
      EXPECT_TRUE(all.insert(w.id).second) << "repeated id " << w.id;
      EXPECT_FALSE(w.name.empty());
      EXPECT_FALSE(w.description.empty());
      // The comparison works both ways: setup-ci must have a resource and no other workflow may
      // have one.
      EXPECT_EQ(w.resources.empty(), w.id != "setup-ci") << w.id;
    }
  }
  const Workflow& ci = catalog.back();
  ASSERT_EQ(ci.resources.size(), 1u);
  EXPECT_EQ(ci.resources[0].path, ".github/workflows/ci.yml");
  // The prompt has to name the file that is written for it, so renaming one means changing the
  // other.
  EXPECT_NE(ci.prompt.find(".github/workflows/ci.yml"), std::string::npos);
}

TEST(WorkflowCatalog, PlaceholdersAreExactlyTheParameters) {
  std::vector<Workflow> all = workflows::builtin_workflows();
  for (Workflow& w : workflows::catalog_workflows()) all.push_back(w);
  const std::regex placeholder(R"(\{([^{}]*)\})");
  for (const Workflow& w : all) {
    // Matches are gathered in prompt order with repeats kept, so params must list its names in
    // that same order. A placeholder used twice would have to be listed twice.
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(w.prompt.begin(), w.prompt.end(), placeholder); it != std::sregex_iterator();
         ++it) {
      found.push_back((*it)[1].str());
    }
    EXPECT_EQ(found, w.params) << w.id;
    // The pattern sees only closed pairs, so a stray opening brace needs this separate search.
    if (w.params.empty()) {
      EXPECT_EQ(w.prompt.find('{'), std::string::npos) << w.id;
    }
    // Every prompt but the incident one ends by asking for a summary.
    const std::string tail = w.prompt.substr(w.prompt.rfind(". ", w.prompt.size() - 2));
    // Leaving out the first letter and the ending lets Summarize, summary and similar forms match.
    if (w.id != "incident") {
      EXPECT_NE(tail.find("ummar"), std::string::npos) << w.id << ": " << tail;
    }
  }
  // Position 3 is incident and position 4 below is api-from-openapi, as the order test fixes them.
  const Workflow incident = workflows::builtin_workflows()[3];
  EXPECT_NE(incident.prompt.find(":\n\n{error}\n\nFind"), std::string::npos);
  const Workflow api = workflows::catalog_workflows()[4];
  EXPECT_NE(api.prompt.find("API description:\n\n{api}\n\nFollow"), std::string::npos);
}

TEST(WorkflowCatalog, FreshRecordsOnEveryCall) {
  auto first = workflows::builtin_workflows();
  // Changes the returned copy; a list shared between calls would show the change in the next one.
  first[0].prompt = "changed";
  EXPECT_NE(workflows::builtin_workflows()[0].prompt, "changed");
}

TEST(WorkflowCatalog, StarterCiIsValidYaml) {
  const std::string contents = workflows::catalog_workflows().back().resources.at(0).contents;
  ASSERT_FALSE(contents.empty());
  EXPECT_EQ(contents.back(), '\n');
  if (!orvek::platform::program_exists(orvek::test::python3())) GTEST_SKIP() << "python3 is not installed";
  orvek::test::TempDir dir;
  const auto file = dir.write("ci.yml", contents);
  orvek::platform::SpawnOptions spawn;
  spawn.program = orvek::test::python3();
  // Exit code 77 is kept for a missing PyYAML, while a failed assert ends Python with 1, so the
  // two can be told apart below. PyYAML reads the bare key on as the boolean true, hence doc[True]
  // for the triggers.
  spawn.args = {"-c",
                "import sys\n"
                "try:\n    import yaml\nexcept ImportError:\n    sys.exit(77)\n"
                "doc = yaml.safe_load(open(sys.argv[1]))\n"
                "steps = doc['jobs']['build-and-test']['steps']\n"
                "assert doc['name'] == 'CI'\n"
                "assert doc[True]['push']['branches'] == ['main'] and doc[True]['pull_request'] is None\n"
                "assert doc['jobs']['build-and-test']['runs-on'] == 'ubuntu-latest'\n"
                "assert steps[0] == {'uses': 'actions/checkout@v4'}\n"
                "assert [s.get('name') for s in steps[1:]] == ['Build', 'Test']\n"
                "assert all(s['run'].startswith('echo ') for s in steps[1:])\n",
                file.string()};
  orvek::platform::RunOptions run;
  run.timeout = std::chrono::seconds(60);
  auto out = orvek::platform::run(spawn, run);
  ASSERT_TRUE(out.ok()) << out.error();
  if (out->exit_code == 77) GTEST_SKIP() << "PyYAML is not installed";
  EXPECT_EQ(out->exit_code, 0) << out->err;
}
