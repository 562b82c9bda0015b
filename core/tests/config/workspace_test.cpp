/*
 * Exercises the list of repositories linked to a project: reading its JSON, the exact text stored,
 * loading it from the state folder, and adding, removing and resolving entries. The reader and the
 * renderer are tested on plain strings first, then the calls that go through workspace.json in a
 * temporary project. Tests that link a repository hold a PrivateConfig for their whole length,
 * because linking also writes the user's confirmation to the folder named by APPDATA. Resolving
 * depends on both records, so its test saves the list first and confirms the links afterwards.
 */
#include "config/workspace.hpp"

#include <gtest/gtest.h>

#include "config/state_dir.hpp"
#include "config/workspace_trust.hpp"
#include "env_guard.hpp"
#include "support/temp_dir.hpp"

namespace orvek::config {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

// Linking records the user's confirmation in the configuration folder: a
// private one for each test.
struct PrivateConfig {
  TempDir dir;
  // Declared after dir, so it is destroyed first, while the folder APPDATA was pointed at still
  // exists.
  test::EnvGuard env;
  PrivateConfig() { env.set("APPDATA", dir.path().string()); }
};

// Fields the reader does not know are skipped, and a struct may also be written as an array of its
// fields in order. In [[["web","/src/web"]]] the outer array is the workspace, the next one its
// repos, and the innermost one a repo with name and path. An empty object or array gives no repos.
TEST(Workspace, ReaderCases) {
  struct Case {
    const char* text;
    std::vector<Repo> repos;
  };
  const Case cases[] = {
      {R"({"repos":[{"name":"api","path":"/src/api","extra":1}],"other":{"x":[1,2]}})", {{"api", "/src/api"}}},
      {R"({})", {}},
      {R"([[["web","/src/web"]]])", {{"web", "/src/web"}}},
      {R"([])", {}},
      {" {\"repos\":[]} \n", {}},
  };
  for (const auto& c : cases) {
    auto ws = parse_workspace(c.text);
    ASSERT_TRUE(ws.ok()) << c.text << ": " << ws.error();
    EXPECT_EQ(ws->repos, c.repos) << c.text;
  }

  struct Bad {
    const char* text;
    // An empty text is found in every string, so those rows check only that the input is refused,
    // not how the error is worded.
    const char* error;  // part of the reader's error
  };
  const Bad bad[] = {
      {R"({"repos":[{"name":"a","path":"/a"},{"name":"b"}]})", "missing field `path`"},
      {R"({"repos":[["a"]]})", "struct Repo with 2 elements"},
      {R"({"repos":["a"]})", "expected struct Repo"},
      {R"({"repos":[],"repos":[]})", ""},
      {R"({"repos":[{"name":"a","name":"b","path":"/"}]})", ""},
      {R"({"repos":[{"name":1,"path":"/"}]})", "invalid type"},
      {R"({"repos":[]} x)", ""},
      {R"("repos")", "struct Workspace"},
      {"{\"repos\":[{\"name\":\"\xff\",\"path\":\"/\"}]}", ""},
  };
  for (const auto& b : bad) {
    auto ws = parse_workspace(b.text);
    ASSERT_FALSE(ws.ok()) << b.text;
    EXPECT_NE(ws.error().find(b.error), std::string::npos) << ws.error();
  }
}

// The layout is compared byte for byte: two spaces of indent, an empty list kept on one line,
// backslashes doubled and no newline at the end.
TEST(Workspace, StoredTextLayout) {
  EXPECT_EQ(render_workspace({}), "{\n  \"repos\": []\n}");
  EXPECT_EQ(render_workspace({{{"w", "C:\\src\\w"}}}),
            "{\n  \"repos\": [\n    {\n      \"name\": \"w\",\n      \"path\": \"C:\\\\src\\\\w\"\n    }\n  ]\n}");
}

TEST(Workspace, MissingOrDamagedFileReadsEmptyWithoutCreatingAnything) {
  TempDir dir;
  EXPECT_EQ(load_workspace(dir.path()), Workspace{});
  EXPECT_EQ(project_state_dir(dir.path()), dir / ".orvek-ziru");
  EXPECT_FALSE(stdfs::exists(dir / ".orvek-ziru"));

  // One entry without a path spoils the whole list: the sound entry "a" is not kept either.
  dir.write(".orvek-ziru/workspace.json", R"({"repos":[{"name":"a","path":"/a"},{"name":"b"}]})");
  EXPECT_EQ(load_workspace(dir.path()), Workspace{});
  EXPECT_TRUE(stdfs::exists(dir / ".orvek-ziru/workspace.json"));  // a plain read moves nothing
}

TEST(Workspace, LinkAndUnlink) {
  PrivateConfig config;
  TempDir dir;
  const auto root = dir / "proj";
  auto ws = add_linked_repo(root, root.string() + "/");
  // Linking the project to itself succeeds but adds no entry. The empty list is still saved, which
  // also creates the project folder that the test never made.
  ASSERT_TRUE(ws.ok()) << ws.error();
  EXPECT_TRUE(ws->repos.empty());
  EXPECT_EQ(dir.read("proj/.orvek-ziru/workspace.json"), "{\n  \"repos\": []\n}");
  EXPECT_TRUE(add_linked_repo(root, root.string() + "//.")->repos.empty());

  ASSERT_TRUE(add_linked_repo(root, "/src/api").ok());
  ASSERT_TRUE(add_linked_repo(root, "/src/api").ok());
  // Entries are told apart by the text of the path, so repeating "/src/api" adds nothing while the
  // trailing slash makes a new entry with the same name, "api".
  ASSERT_TRUE(add_linked_repo(root, "/src/api/").ok());  // other text: a second entry
  EXPECT_FALSE(add_linked_repo(root, "/").ok());  // never linked: see workspace_trust_test
  ASSERT_TRUE(add_linked_repo(root, "../up/..").ok());
  // A path ending in ".." has no last folder to take a name from, so its whole text serves as the
  // name.
  const std::vector<Repo> expected = {{"api", "/src/api"}, {"api", "/src/api/"}, {"../up/..", "../up/.."}};
  EXPECT_EQ(load_workspace(root).repos, expected);

  auto after = remove_linked_repo(root, "/not/linked");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->repos, expected);
  // Removal goes by the exact text too: "/src/api/" stays, leaving two of the three entries.
  after = remove_linked_repo(root, "/src/api");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->repos.size(), 2u);
  EXPECT_EQ(load_workspace(root), after.value());
}

TEST(Workspace, SavingKeepsADamagedFileAside) {
  PrivateConfig config;
  TempDir dir;
  dir.write(".orvek-ziru/workspace.json", "{\"repos\": [ broken");
  auto checked = load_workspace_checked(dir.path());
  EXPECT_TRUE(checked.problem.has_value());
  ASSERT_TRUE(checked.moved_aside.has_value());
  EXPECT_TRUE(stdfs::exists(*checked.moved_aside));

  dir.write(".orvek-ziru/workspace.json", "also broken");
  // Adding a link must not overwrite a file it could not read. The second damaged file gets its
  // own name beside the first, hence two in the count below.
  ASSERT_TRUE(add_linked_repo(dir.path(), "/src/x").ok());
  int aside = 0;
  for (const auto& e : stdfs::directory_iterator(dir / ".orvek-ziru"))
    if (e.path().filename().string().starts_with("workspace.json.unreadable-")) ++aside;
  EXPECT_EQ(aside, 2);
  EXPECT_EQ(load_workspace(dir.path()).repos, (std::vector<Repo>{{"x", "/src/x"}}));
}

TEST(Workspace, SaveFailureIsReported) {
  PrivateConfig config;
  TempDir dir;
  dir.write("proj/.orvek-ziru", "a file where the folder should be");
  auto ws = add_linked_repo(dir / "proj", "/src/api");
  EXPECT_FALSE(ws.ok());
}

TEST(Workspace, ResolveRepoRoot) {
  PrivateConfig config;
  TempDir dir;
  const auto root = dir.path();
  // Saving the list directly records no confirmation, unlike add_linked_repo, so at this point
  // none of the three links is confirmed.
  ASSERT_TRUE(save_workspace(root, {{{"Api", "/one"}, {"api", "/two"}, {"primary", "/three"}}}).ok());
  // Only links the user confirmed are resolved.
  EXPECT_EQ(resolve_repo_root(root, "api"), std::nullopt);
  for (const char* path : {"/one", "/two", "/three"}) ASSERT_TRUE(confirm_linked_repo(root, path).ok());
  struct Case {
    const char* repo;
    std::optional<stdfs::path> expected;
  };
  // Names match whatever their case and the first entry wins, so "api" gives "/one" although the
  // second entry is spelled exactly so. Blank text and "primary" mean the project itself, which
  // leaves the repo of that name reachable only by its path. Names are neither trimmed nor
  // completed, and paths keep their case.
  const Case cases[] = {
      {"API", stdfs::path("/one")},   {"api", stdfs::path("/one")},  {"/two", stdfs::path("/two")},
      {"PRIMARY", root},              {"", root},                    {" \t", root},
      {"/three", stdfs::path("/three")}, {" api", std::nullopt},     {"ap", std::nullopt},
      {"/TWO", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_repo_root(root, c.repo), c.expected) << c.repo;
}

}  // namespace
}  // namespace orvek::config
