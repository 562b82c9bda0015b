/*
 * Checks how path text given to a tool becomes a filesystem path, and which files outside the
 * project root may still be read. Each test builds its trees in temporary directories and compares
 * the resolved path or the refusal text. The write side goes through resolve_project_path, which
 * accepts relative paths only, and then write_destination. The read side goes through
 * resolve_read_path, which also takes absolute paths and weighs linked repositories, a ReadScope
 * of attachments and the settings folder. Tests that depend on stored settings point APPDATA at a
 * temporary directory before they resolve anything.
 */
#include "tools/tool_paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "config/workspace.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace orvek::tools;
using orvek::test::TempDir;
namespace stdfs = std::filesystem;

namespace {

// Refusals are compared in full, so a change to this wording in the resolver must be repeated
// here.
constexpr const char* kRelativeHint = " Use a path relative to the project root, such as `src/index.js`.";

struct PathCase {
  const char* path;
  const char* joined;   // expected path below the root, or null when refused
  std::string refusal;  // expected refusal when refused
};

using orvek::test::ScopedEnv;

}  // namespace

// Backslashes count as separators before the other rules apply, so `\etc\x` is refused just like
// `/etc/x`. `a/../b` is refused although it would end up inside the root, because `..` is not
// collapsed first. A bare drive or a drive with a separator gets the long refusal, quoting the
// path as it was sent, while `C:foo` is only an invalid path.
TEST(ResolveProjectPath, TextualRules) {
  TempDir root;
  const PathCase cases[] = {
      {"src\\main.rs", "src/main.rs", ""},
      {"./a.txt", "a.txt", ""},
      {"notes//today.md", "notes/today.md", ""},
      {"deep/new/folder/file.txt", "deep/new/folder/file.txt", ""},
      {"a/../b", nullptr, "`..` is not allowed"},
      {"..", nullptr, "`..` is not allowed"},
      {"/etc/x", nullptr, "invalid path"},
      {"\\etc\\x", nullptr, "invalid path"},
      {"", nullptr, "empty path"},
      {".", nullptr, "empty path"},
      {"./.", nullptr, "empty path"},
      {"C:/anything", nullptr, std::string("`C:/anything` is outside the project.") + kRelativeHint},
      {"c:", nullptr, std::string("`c:` is outside the project.") + kRelativeHint},
      {"D:\\proj\\x", nullptr, std::string("`D:\\proj\\x` is outside the project.") + kRelativeHint},
      {"C:foo", nullptr, "invalid path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = resolve_project_path(root.path(), c.path);
    if (c.joined) {
      // The assertion ends the test before value() is read from a failed result.
      ASSERT_TRUE(got.ok()) << got.error();
      // Nothing is created under the root in this test, so resolving must also work for files and
      // folders that do not exist yet.
      EXPECT_EQ(got.value(), root.path() / c.joined);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.refusal);
    }
  }
}

TEST(ResolveProjectPath, LinksLeadingOutOfTheProjectAreRefused) {
  TempDir outside;
  TempDir root;
  stdfs::create_directory_symlink(outside.path(), root / "out");
  root.write("real/file.txt", "x");
  stdfs::create_directory_symlink(root / "real", root / "inside");
  stdfs::create_symlink(outside.write("target.txt", "secret"), root / "file-link.txt");

  // In `out/new/deeper/x.txt` only `out` exists, so the link has to be noticed even when the rest
  // of the path is missing.
  for (const char* path : {"out/x.txt", "out/new/deeper/x.txt", "out", "file-link.txt"}) {
    SCOPED_TRACE(path);
    auto got = resolve_project_path(root.path(), path);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), std::string("`") + path + "` leads outside the project through a symbolic link." +
                               kRelativeHint);
  }
  // A link that stays inside the project is fine, and writes land on its target.
  auto inside = resolve_project_path(root.path(), "inside/file.txt");
  ASSERT_TRUE(inside.ok()) << inside.error();
  // The resolved path keeps the link's spelling; only write_destination replaces `inside` with the
  // real folder.
  EXPECT_EQ(inside.value(), root.path() / "inside/file.txt");
  EXPECT_EQ(write_destination(inside.value()), stdfs::canonical(root / "real/file.txt"));
}

TEST(JoinToRoot, AbsoluteKeptOthersJoined) {
  const stdfs::path root = "/work/proj";
  // An empty path must give the root unchanged. A plain `root / ""` would add a trailing separator
  // and compare unequal.
  EXPECT_EQ(join_to_root(root, ""), root);
  EXPECT_EQ(join_to_root(root, "src/a.rs"), root / "src/a.rs");
  EXPECT_EQ(join_to_root(root, "/etc/hosts"), stdfs::path("/etc/hosts"));
}

TEST(ResolveReadPath, ProjectLinkedReposAndAttachmentsOnly) {
  TempDir config;
  // Set before add_linked_repo and kept for the whole test, so linking and resolving see the same
  // settings location.
  ScopedEnv appdata("APPDATA", config.path().string());
  TempDir root;
  TempDir linked;
  TempDir elsewhere;
  root.write("src/a.txt", "a");
  linked.write("lib.txt", "l");
  const stdfs::path attached = elsewhere.write("attached.txt", "t");
  const stdfs::path stranger = elsewhere.write("other.txt", "o");
  ASSERT_TRUE(orvek::config::add_linked_repo(root.path(), linked.path()).ok());
  // The scope names a single file, so its neighbour other.txt in the same folder stays refused.
  ReadScope scope{{attached}};

  EXPECT_TRUE(resolve_read_path(root.path(), "src/a.txt", scope).ok());
  EXPECT_TRUE(resolve_read_path(root.path(), (root / "src/a.txt").string(), scope).ok());
  // For reading, an empty path means the root itself, whereas resolve_project_path refuses it.
  EXPECT_TRUE(resolve_read_path(root.path(), "", scope).ok());
  EXPECT_TRUE(resolve_read_path(root.path(), (linked / "lib.txt").string(), scope).ok());
  EXPECT_TRUE(resolve_read_path(root.path(), attached.string(), scope).ok());

  for (const std::string& path : {stranger.string(), std::string("/etc/passwd"), std::string("../outside.txt")}) {
    SCOPED_TRACE(path);
    auto got = resolve_read_path(root.path(), path, scope);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().find("is outside the project and its linked repositories"), std::string::npos);
  }
  // A link inside the project does not open the way out.
  stdfs::create_symlink(stranger, root / "peek.txt");
  // The link's own path lies under the root, so this fails only if the target is what gets judged.
  EXPECT_FALSE(resolve_read_path(root.path(), "peek.txt", scope).ok());
}

// As a cloned repository whose author committed its state folder brings it:
// links the user never made in this program open nothing.
TEST(ResolveReadPath, LinksOnlyTheProjectFileNamesWidenNothing) {
  TempDir config;
  ScopedEnv appdata("APPDATA", config.path().string());
  TempDir root;
  TempDir outside;
  const stdfs::path secret = outside.write(".ssh/id_ed25519", "private key");
  // Any one of these entries would open something if it were honoured: `/` covers every absolute
  // path, and `..` covers `../x`.
  const std::string planted = R"({"repos":[{"name":"docs","path":")" + (outside / ".ssh").string() +
                              R"("},{"name":"all","path":"/"},{"name":"up","path":".."}]})";
  root.write(".orvek-ziru/workspace.json", planted);

  for (const std::string& path : {secret.string(), std::string("/etc/passwd"), std::string("../x")}) {
    SCOPED_TRACE(path);
    auto got = resolve_read_path(root.path(), path);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().find("is outside the project and its linked repositories"), std::string::npos);
  }
  // The guard must give the same answer as resolve_read_path when it is asked directly.
  EXPECT_FALSE(ReadGuard(root.path(), {}).allows(secret));
}

TEST(ResolveReadPath, SettingsFolderIsNeverReadableEvenInsideTheProject) {
  TempDir root;
  // APPDATA lies inside the project here, so the settings folder is also a project folder and the
  // two rules collide.
  ScopedEnv appdata("APPDATA", (root / "cfg").string());
  const stdfs::path keys = root.write("cfg/orvek-ziru/settings.toml", "api_key = \"sk-secret\"");
  root.write("cfg/other/notes.txt", "fine");

  auto got = resolve_read_path(root.path(), "cfg/orvek-ziru/settings.toml");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().find("settings folder"), std::string::npos);
  EXPECT_FALSE(resolve_read_path(root.path(), keys.string()).ok());
  // Only the program's own folder is closed; its sibling under the same APPDATA stays readable.
  EXPECT_TRUE(resolve_read_path(root.path(), "cfg/other/notes.txt").ok());
}

TEST(PathFileName, LastComponentOrWholePath) {
  EXPECT_EQ(path_file_name("/work/proj"), "proj");
  // A trailing slash does not count as an empty last component, and the root, which has no name,
  // comes back whole.
  EXPECT_EQ(path_file_name("/work/proj/"), "proj");
  EXPECT_EQ(path_file_name("/"), "/");
  // The byte 0xFF is not valid UTF-8 and becomes U+FFFD, so the result is valid text.
  EXPECT_EQ(path_file_name(std::string("/work/caf\xff")), "caf\xEF\xBF\xBD");
}
