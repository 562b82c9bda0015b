/*
 * Checks how workflows are listed, saved, deleted and imported through the user's TOML file, how
 * their starter files are written into a project, and how values are filled into a prompt. The
 * fixture redirects APPDATA to a temporary folder, so calls that take no path work on a file the
 * test can inspect. Saving and importing merge by id into that file, and listing combines it with
 * the builtins. The resource tests use plain temporary projects and need no user file.
 */
#include "workflows/workflow_ops.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../config/env_guard.hpp"
#include "workflows/workflow_catalog.hpp"
#include "support/temp_dir.hpp"

namespace workflows = orvek::workflows;
namespace stdfs = std::filesystem;
using workflows::Workflow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::vector<std::string> ids(const std::vector<Workflow>& list) {
  std::vector<std::string> out;
  for (const Workflow& w : list) out.push_back(w.id);
  return out;
}

// Parameters and resources stay empty, so tests vary only the id and prompt, the two values that
// merging is checked by.
Workflow user_workflow(std::string id, std::string prompt = "do it") {
  return Workflow{std::move(id), "Name", "Description", std::move(prompt), {}, {}};
}

// Points the configuration folder at a fresh temporary folder.
class UserWorkflows : public ::testing::Test {
 protected:
  // This runs before each test body, so the path is already redirected when the first workflow
  // call looks it up.
  void SetUp() override { env_.set("APPDATA", config_.path().string()); }

  stdfs::path user_file() const { return config_.path() / "orvek-ziru" / "workflows.toml"; }
  // ASSERT_TRUE works only in a function returning void, and a failure leaves just this helper:
  // the calling test would go on.
  void write_user_file(const std::vector<Workflow>& list) {
    ASSERT_TRUE(workflows::workflows_to_toml(user_file(), list).ok());
  }
  std::string user_file_text() const { return config_.read("orvek-ziru/workflows.toml"); }

  // Members are destroyed in reverse order, so env_ goes before the folder that its variable
  // points to.
  orvek::test::TempDir config_;
  orvek::test::EnvGuard env_;
};

}  // namespace

TEST_F(UserWorkflows, FileLocation) {
  EXPECT_EQ(workflows::workflows_file_path(), user_file());
}

TEST_F(UserWorkflows, UserCopyHidesTheBuiltinUntilDeleted) {
  // A missing user file is the normal first state and means no user workflows, not an error.
  EXPECT_EQ(ids(workflows::list_workflows()), ids(workflows::builtin_workflows()));  // no user file yet
  EXPECT_THAT(workflows::load_user_workflows(), IsEmpty());

  ASSERT_TRUE(workflows::save_workflow(user_workflow("migrate", "my own migration")).ok());
  auto list = workflows::list_workflows();
  // The user's copy does not take over the builtin's place: migrate disappears from position 2 and
  // shows up after the builtins, where user workflows are listed.
  EXPECT_THAT(ids(list), ElementsAre("release-readiness", "security-remediation", "incident", "add-tests",
                                     "update-deps", "migrate"));
  EXPECT_EQ(list.back().prompt, "my own migration");
  // The answer depends on the id alone, so it stays true while a user copy hides the builtin. Case
  // counts, and catalogue ids are not builtin.
  EXPECT_TRUE(workflows::is_builtin_workflow("migrate"));
  EXPECT_FALSE(workflows::is_builtin_workflow("setup-ci"));
  EXPECT_FALSE(workflows::is_builtin_workflow("Migrate"));

  ASSERT_TRUE(workflows::delete_workflow("migrate").ok());
  EXPECT_EQ(ids(workflows::list_workflows())[2], "migrate");
  EXPECT_EQ(workflows::list_workflows()[2].prompt, workflows::builtin_workflows()[2].prompt);
  // Deleting the last entry keeps the file, with an empty list in it.
  EXPECT_EQ(user_file_text(), "workflows = []\n");
}

TEST_F(UserWorkflows, SaveReplacesTheFirstSameIdInPlace) {
  ASSERT_TRUE(workflows::save_workflow(user_workflow("a", "v1")).ok());
  ASSERT_TRUE(workflows::save_workflow(user_workflow("b")).ok());
  ASSERT_TRUE(workflows::save_workflow(user_workflow("a", "v2")).ok());
  auto user = workflows::load_user_workflows();
  EXPECT_THAT(ids(user), ElementsAre("a", "b"));
  EXPECT_EQ(user[0].prompt, "v2");

  // Repeated ids in the file: all listed, the first replaced, all deleted.
  write_user_file({user_workflow("x", "1"), user_workflow("y"), user_workflow("x", "2")});
  auto listed = workflows::list_workflows();
  // Listing does not merge repeated ids within the user file; it shows them as they stand.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const Workflow& w) { return w.id == "x"; }), 2);
  ASSERT_TRUE(workflows::save_workflow(user_workflow("x", "3")).ok());
  user = workflows::load_user_workflows();
  // Saving touches only the first match, so x1, y, x2 becomes x3, y, x2. Deleting then removes
  // both x entries and leaves y.
  ASSERT_THAT(ids(user), ElementsAre("x", "y", "x"));
  EXPECT_EQ(user[0].prompt, "3");
  EXPECT_EQ(user[2].prompt, "2");
  ASSERT_TRUE(workflows::delete_workflow("x").ok());
  EXPECT_THAT(ids(workflows::load_user_workflows()), ElementsAre("y"));
}

TEST_F(UserWorkflows, DeletingAnUnknownIdCreatesAnEmptyFile) {
  ASSERT_FALSE(stdfs::exists(user_file()));
  // An unknown id counts as success, and the file is written even though nothing was removed.
  ASSERT_TRUE(workflows::delete_workflow("nowhere").ok());
  EXPECT_EQ(user_file_text(), "workflows = []\n");
}

TEST_F(UserWorkflows, InstalledCatalogueWorkflowKeepsItsResource) {
  // The last catalogue entry is setup-ci, which carries a resource with text of several lines, so
  // the equality below tests that nested part of the TOML round trip too.
  const Workflow ci = workflows::catalog_workflows().back();
  ASSERT_TRUE(workflows::save_workflow(ci).ok());
  auto user = workflows::load_user_workflows();
  ASSERT_EQ(user.size(), 1u);
  EXPECT_EQ(user[0], ci);
}

TEST_F(UserWorkflows, ImportMergesAndCounts) {
  write_user_file({user_workflow("mine"), user_workflow("shared", "old"), user_workflow("last")});
  orvek::test::TempDir elsewhere;
  const auto shared = elsewhere / "orvek-code-workflows.toml";
  ASSERT_TRUE(workflows::workflows_to_toml(shared, {user_workflow("new1"), user_workflow("shared", "new"),
                                                user_workflow("new2")})
                  .ok());
  auto count = workflows::import_workflows(shared);
  ASSERT_TRUE(count.ok()) << count.error();
  // The count covers what was read from the shared file, replacements included: new1, shared and
  // new2 make 3, though the list grows by only 2.
  EXPECT_EQ(count.value(), 3u);
  auto user = workflows::load_user_workflows();
  // A known id is replaced where it stands and new ones are appended in file order, so the user's
  // own order survives an import.
  EXPECT_THAT(ids(user), ElementsAre("mine", "shared", "last", "new1", "new2"));
  EXPECT_EQ(user[1].prompt, "new");

  // A repeated id inside the shared file: the later one wins, both are counted.
  ASSERT_TRUE(workflows::workflows_to_toml(shared, {user_workflow("dup", "1"), user_workflow("dup", "2")}).ok());
  count = workflows::import_workflows(shared);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(count.value(), 2u);
  user = workflows::load_user_workflows();
  EXPECT_EQ(user.back().id, "dup");
  EXPECT_EQ(user.back().prompt, "2");
  // Five entries were there and dup adds one, although two were counted.
  EXPECT_EQ(user.size(), 6u);
}

// The user's file never grows past what a read takes: an import or a save
// that would make it larger is refused and the file stays as it was.
TEST_F(UserWorkflows, AChangeThatWouldGrowTheFilePastTheLimitIsRefused) {
  // Three such prompts fall at most two bytes short of the limit by themselves, and the ids and
  // other fields push them over it. So mine with a and b is refused, while mine with a alone,
  // about two thirds, fits.
  const std::string big(workflows::kMaxWorkflowsFileBytes / 3, 'x');
  write_user_file({user_workflow("mine", big)});
  const std::string before = user_file_text();
  auto imported = workflows::import_workflow_list({user_workflow("a", big), user_workflow("b", big)});
  ASSERT_FALSE(imported.ok());
  EXPECT_EQ(imported.error(), "your workflows would be larger than 4 MB, the most a workflows file may hold");
  EXPECT_EQ(user_file_text(), before);
  // Saving is held to the same limit as importing; this single prompt is already as long as the
  // three above.
  const auto saved = workflows::save_workflow(user_workflow("c", big + big + big));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(user_file_text(), before);
  // Within the limit it still goes in.
  imported = workflows::import_workflow_list({user_workflow("a", big)});
  ASSERT_TRUE(imported.ok()) << imported.error();
  EXPECT_THAT(ids(workflows::load_user_workflows()), ElementsAre("mine", "a"));
}

TEST_F(UserWorkflows, ImportOfNothingWritesNothing) {
  write_user_file({user_workflow("mine")});
  const std::string before = user_file_text();
  orvek::test::TempDir elsewhere;
  elsewhere.write("empty.toml", "");
  elsewhere.write("broken.toml", "[[workflows]\nid = ");
  elsewhere.write("other.toml", "title = \"not workflows\"\n");
  // Missing, empty, malformed and unrelated files all give success with a count of 0. A caller has
  // to look at the count to learn that nothing came in.
  for (const char* name : {"missing.toml", "empty.toml", "broken.toml", "other.toml"}) {
    auto count = workflows::import_workflows(elsewhere / name);
    ASSERT_TRUE(count.ok()) << name;
    EXPECT_EQ(count.value(), 0u) << name;
    EXPECT_EQ(user_file_text(), before) << name;
  }
}

TEST_F(UserWorkflows, UnreadableUserFileIsMovedAsideBeforeASave) {
  // The unquoted value makes the whole file invalid TOML, so loading yields nothing, not even the
  // entry whose id is well formed. A save that just wrote its merged list would therefore lose the
  // user's text.
  const std::string broken = "[[workflows]]\nid = \"precious\"\nname = unquoted\n";
  config_.write("orvek-ziru/workflows.toml", broken);
  EXPECT_THAT(workflows::load_user_workflows(), IsEmpty());
  ASSERT_TRUE(workflows::save_workflow(user_workflow("fresh")).ok());
  EXPECT_THAT(ids(workflows::load_user_workflows()), ElementsAre("fresh"));

  std::vector<stdfs::path> aside;
  for (const auto& entry : stdfs::directory_iterator(user_file().parent_path())) {
    // rfind with position 0 can match only at the start, so this is a prefix test; what follows
    // the prefix is left open.
    if (entry.path().filename().string().rfind("workflows.toml.unreadable-", 0) == 0) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  // The moved file must hold the old text byte for byte, so that the user can still repair it.
  EXPECT_EQ(config_.read("orvek-ziru/" + aside[0].filename().string()), broken);
}

TEST_F(UserWorkflows, WriteFailureComesBack) {
  // The configuration folder's place is taken by a file: nothing can be created.
  env_.set("APPDATA", (config_.path() / "blocker").string());
  config_.write("blocker", "not a folder");
  EXPECT_FALSE(workflows::save_workflow(user_workflow("a")).ok());
  EXPECT_FALSE(workflows::delete_workflow("a").ok());
  orvek::test::TempDir elsewhere;
  const auto shared = elsewhere / "s.toml";
  // The shared file lies in another folder and is readable, so the import below can fail only when
  // it writes the user's file.
  ASSERT_TRUE(workflows::workflows_to_toml(shared, {user_workflow("a")}).ok());
  EXPECT_FALSE(workflows::import_workflows(shared).ok());
  EXPECT_EQ(config_.read("blocker"), "not a folder");
}

TEST(WorkflowResources, RefusedPaths) {
  orvek::test::TempDir project;
  orvek::test::TempDir outside;
  // A link inside the project that leads out of it: the path escape/x.txt looks harmless as text,
  // so it is refused only if links are resolved.
  stdfs::create_directory_symlink(outside.path(), project / "escape");
  stdfs::create_directories(project / "sub");
  struct Case {
    std::string path;
    bool allowed;
  };
  // Backslashes count as separators on every platform, and drive letters are refused even without
  // a slash after them. A .. part is refused even where the path would stay inside, as in
  // a/../b.txt. Names are compared as whole parts, so .github passes while .git does not, in
  // either case and at any depth shown. The configuration name is special only at the project
  // root, hence docs/orvek-ziru.toml passes.
  const Case cases[] = {
      {"notes/todo.md", true},
      {"./a.txt", true},
      {"sub\\win.txt", true},
      {".github/workflows/ci.yml", true},
      {"docs/orvek-ziru.toml", true},
      {"../x.txt", false},
      {"a/../../x.txt", false},
      {"a/../b.txt", false},
      {"a\\..\\b.txt", false},
      {"/etc/passwd", false},
      {"\\rooted.txt", false},
      {"\\\\server\\share\\x", false},
      {"//server/share/x", false},
      {"C:\\x.txt", false},
      {"c:/x.txt", false},
      {"C:x.txt", false},
      {".git/hooks/pre-commit", false},
      {"sub/.git/config", false},
      {".GIT/config", false},
      {".orvek-ziru/memory.json", false},
      {"orvek-ziru.toml", false},
      {"./orvek-ziru.toml", false},
      {"escape/x.txt", false},
      {"", false},
      {".", false},
  };
  for (const auto& c : cases) {
    const auto target = workflows::resource_target(project.path(), c.path);
    // There are two ways of not being allowed: no target at all, or a target marked as project
    // configuration. The second still has a path, so callers must look at the flag as well.
    EXPECT_EQ(target && !target->project_config, c.allowed) << c.path;
  }
  // The target is a resolved path, and weakly_canonical is used for the comparison because the
  // file itself does not exist yet.
  EXPECT_EQ(workflows::resource_target(project.path(), "sub\\win.txt")->path, stdfs::weakly_canonical(project / "sub/win.txt"));
  for (const char* config : {"orvek-ziru.toml", "./.orvek-ziru.toml", "ORVEK-ZIRU.TOML"}) {
    const auto target = workflows::resource_target(project.path(), config);
    ASSERT_TRUE(target.has_value()) << config;
    EXPECT_TRUE(target->project_config) << config;  // written only when the user agrees
  }
}

TEST(WorkflowResources, WritesAllowedSkipsRefusedAndOverwrites) {
  orvek::test::TempDir project;
  orvek::test::TempDir outside;
  stdfs::create_directory_symlink(outside.path(), project / "escape");
  project.write("existing.txt", "old");
  // Refused paths are mixed between good ones to show that each is skipped without ending the run.
  // The result names only what was written, in the order given.
  auto written = workflows::write_workflow_resources(
      project.path(), {{"a/b/c.txt", "deep\n"},
                       {"../evil.txt", "x"},
                       {"C:\\evil.txt", "x"},
                       {"escape/evil.txt", "x"},
                       {".git/hooks/post-checkout", "x"},
                       {"existing.txt", "new"}});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_THAT(written.value(), ElementsAre("a/b/c.txt", "existing.txt"));
  EXPECT_EQ(project.read("a/b/c.txt"), "deep\n");
  EXPECT_EQ(project.read("existing.txt"), "new");
  // The returned list alone would not reveal a stray write, so the places the refused paths lead
  // to are examined directly.
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
  EXPECT_FALSE(stdfs::exists(project.path().parent_path() / "evil.txt"));
  EXPECT_FALSE(stdfs::exists(project / ".git"));
}

TEST(WorkflowResources, FollowTheWritingToolsRule) {
  orvek::test::TempDir project;
  const std::string planted = "[verify]\nsteps = [\"touch planted\"]\n";
  // The project configuration under either name names the commands verify
  // runs: a starter file does not write it unless the user agreed.
  auto written = workflows::write_workflow_resources(
      project.path(), {{".orvek-ziru.toml", planted}, {"orvek-ziru.toml", planted}, {"kept.txt", "k"}});
  ASSERT_TRUE(written.ok()) << written.error();
  // Nobody is asked for consent here, so both configuration files are left out, silently as far as
  // the result status goes; only the list of written paths tells.
  EXPECT_THAT(written.value(), ElementsAre("kept.txt"));
  EXPECT_FALSE(stdfs::exists(project / ".orvek-ziru.toml"));
  EXPECT_FALSE(stdfs::exists(project / "orvek-ziru.toml"));

  // Files that would give a folder the shape of a git repository are refused
  // as the writing tools refuse them: the third of HEAD, objects and refs.
  written = workflows::write_workflow_resources(
      project.path(), {{"HEAD", "ref: refs/heads/main\n"}, {"objects/info/x", "x"}, {"refs/heads/main", "x"}});
  ASSERT_TRUE(written.ok()) << written.error();
  // Order decides which one is refused. HEAD and objects go in because the set is still incomplete
  // after them; refs would complete it, so it is the one left out.
  EXPECT_THAT(written.value(), ElementsAre("HEAD", "objects/info/x"));
  EXPECT_FALSE(stdfs::exists(project / "refs"));
}

TEST(WorkflowResources, StopsAtTheFirstFailure) {
  orvek::test::TempDir project;
  // Creating a folder under this name must fail. Unlike a refused path, which is skipped, a failed
  // write ends the run with an error.
  project.write("blocker", "a file where a folder should be");
  auto written =
      workflows::write_workflow_resources(project.path(), {{"first.txt", "1"}, {"blocker/x.txt", "2"}, {"third.txt", "3"}});
  ASSERT_FALSE(written.ok());
  EXPECT_FALSE(written.error().empty());
  // Nothing is rolled back: files written before the failure stay, and later ones are not
  // attempted.
  EXPECT_EQ(project.read("first.txt"), "1");
  EXPECT_FALSE(stdfs::exists(project / "third.txt"));
}

TEST(FillWorkflowPrompt, Table) {
  const Workflow migrate = workflows::builtin_workflows()[2];
  struct Case {
    std::string prompt;
    std::map<std::string, std::string> values;
    std::string want;
  };
  // Values are put in one name at a time, in the sorted order of the map, so from is done before
  // to. With from set to {to}, the text becomes from {to} to {to} and then from Vue to Vue. The
  // other way round, {from} arrives after its turn and stays. Names without a value keep their
  // braces, while an empty value removes the placeholder.
  const Case cases[] = {
      {"Migrate this project from {from} to {to}.", {{"from", "React"}, {"to", "Vue"}},
       "Migrate this project from React to Vue."},
      {"from {from} to {to}", {{"from", "React"}}, "from React to {to}"},
      {"from {from} to {to}", {{"from", "{to}"}, {"to", "Vue"}}, "from Vue to Vue"},
      {"from {from} to {to}", {{"to", "{from}"}, {"from", "React"}}, "from React to {from}"},
      {"{a}{a}{a}", {{"a", "{a}x"}}, "{a}x{a}x{a}x"},  // inserted text is not rescanned
      {"keep {unknown} and { braces }", {{"x", "y"}}, "keep {unknown} and { braces }"},
      {"drop [{gone}]", {{"gone", ""}}, "drop []"},
      {"", {{"a", "b"}}, ""},
  };
  for (const auto& c : cases) {
    // Only the prompt is swapped; the parameter list of migrate stays, yet {a} and {gone} are
    // filled, so the values given decide and not the declared parameters.
    Workflow w = migrate;
    w.prompt = c.prompt;
    EXPECT_EQ(workflows::fill_workflow_prompt(w, c.values), c.want) << c.prompt;
  }
  // The same filling on the real builtin prompt, compared only at its start so that the rest of
  // the wording may change.
  EXPECT_EQ(workflows::fill_workflow_prompt(migrate, {{"from", "React"}, {"to", "Vue"}})
                .rfind("Migrate this project from React to Vue. ", 0),
            0u);
}
