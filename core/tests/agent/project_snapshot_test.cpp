/*
 * Checks how a project folder is summed up in two ways: as a fingerprint of file count and newest
 * modification time, and as a sentence naming the top-level entries. The fingerprint tests build
 * one fixture tree with fixed times, walk it, and compare the result with find(1) and with figures
 * worked out by hand. The sentence tests compare whole strings, so order, separators and the
 * cut-off for long lists are all pinned. The two views skip different things: the walk passes over
 * .git, node_modules and target, while the sentence names them.
 */
#include "agent/project_snapshot.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
namespace fsys = std::filesystem;

namespace {

constexpr const char* kEmpty = "Checked for you: the project directory is empty — nothing has been built yet.";

// Goes through the system clock because the epoch of file_clock is left to the implementation; a
// raw count of Unix seconds would land on another date. Negative values give times before 1970.
void set_mtime(const fsys::path& path, std::int64_t unix_seconds) {
  const auto sys = std::chrono::sys_seconds{std::chrono::seconds{unix_seconds}};
  fsys::last_write_time(path, std::chrono::file_clock::from_sys(sys));
}

struct Fingerprint {
  std::uint64_t files = 0;
  std::uint64_t newest = 0;
  bool operator==(const Fingerprint&) const = default;
};

// Lets a failed EXPECT_EQ print both numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Fingerprint& f) {
  return os << f.files << " files, newest " << f.newest;
}

Fingerprint walk(const fsys::path& root) {
  Fingerprint f;
  // Depth 0 stands for the root itself; the last test passes 5 to start below the deepest level
  // read.
  agent::walk_project_tree(root, 0, f.files, f.newest);
  return f;
}

// The same count taken by find(1): regular files down to five levels, with
// hidden entries, "target" and "node_modules" pruned and links not followed.
Fingerprint walk_with_find(const fsys::path& root) {
  platform::SpawnOptions options;
  options.program = "find";
  // With -mindepth 1 the root is not matched against the pruned names, so a temporary folder with
  // a dot name would still be searched. Only times are printed, one per line, so an odd file name
  // cannot upset the parsing.
  options.args = {root.string(), "-mindepth", "1", "-maxdepth", "5", "(", "-name", ".*", "-o", "-name", "target",
                  "-o", "-name", "node_modules", ")", "-prune", "-o", "-type", "f", "-printf", "%T@\\n"};
  platform::RunOptions run_options;
  run_options.timeout = std::chrono::seconds(60);
  auto result = platform::run(options, run_options);
  EXPECT_TRUE(result.ok());
  Fingerprint f;
  if (!result.ok()) return f;
  std::istringstream lines(result.value().out);
  std::string line;
  while (std::getline(lines, line)) {
    ++f.files;
    const double t = std::stod(line);
    // A time before 1970 still counts as a file but leaves newest alone, since converting a
    // negative double to an unsigned type is undefined.
    if (t >= 0) f.newest = std::max<std::uint64_t>(f.newest, static_cast<std::uint64_t>(std::floor(t)));
  }
  return f;
}

// A project with hidden, skipped and linked entries, files at every depth,
// and a name that is not valid UTF-8.
void build_fixture(const test::TempDir& dir) {
  dir.write("README.md", "# p\n");
  dir.write("src/main.rs", "fn main() {}\n");
  // Five levels down, this file is the deepest one counted. The next one lies a level further and
  // gets a later time, so reading too deep would change both numbers.
  dir.write("a/b/c/d/deep.txt", "depth 4 folder\n");
  dir.write("a/b/c/d/e/too_deep.txt", "depth 5 folder\n");
  dir.write(".git/config", "[core]\n");
  dir.write(".orvek-ziru/plan.json", "{}\n");
  dir.write(".env", "KEY=1\n");
  dir.write("node_modules/pkg/index.js", "module.exports = 1;\n");
  dir.write("target/debug/app", "binary\n");
  dir.write("sub/target/out.o", "x\n");
  dir.write("sub/node_modules/x.js", "x\n");
  dir.write("sub/.cache/blob", "x\n");
  dir.write("Target/kept.txt", "case matters\n");
  dir.write("docs/guide.md", "guide\n");
  dir.write(std::string("bad\xFF") + ".txt", "odd name\n");
  // Following this link would count main.rs a second time.
  fsys::create_directory_symlink(dir / "src", dir / "link_to_src");
  fsys::create_symlink(dir / "README.md", dir / "link_to_readme");
  fsys::create_symlink(dir / "missing", dir / "dangling");
  fsys::create_directory(dir / "empty_dir");
  // Times are set after all writes, because a write resets them. Skipped files get later times
  // than deep.txt or keep the present time, so counting one by mistake also shows in newest.
  set_mtime(dir / "README.md", 1'000'000'000);
  set_mtime(dir / "src/main.rs", 1'600'000'000);
  set_mtime(dir / "a/b/c/d/deep.txt", 1'700'000'000);
  set_mtime(dir / "a/b/c/d/e/too_deep.txt", 1'800'000'000);
  set_mtime(dir / "node_modules/pkg/index.js", 1'900'000'000);
  set_mtime(dir / ".git/config", 1'900'000'000);
  set_mtime(dir / "Target/kept.txt", 1'200'000'000);
  set_mtime(dir / "docs/guide.md", 1'300'000'000);
  set_mtime(dir / (std::string("bad\xFF") + ".txt"), 1'100'000'000);
}

}  // namespace

TEST(WalkProjectTree, CountsWhatFindCounts) {
  test::TempDir dir;
  build_fixture(dir);
  const Fingerprint walked = walk(dir.path());
  EXPECT_EQ(walked, walk_with_find(dir.path()));
  // README, main.rs, deep.txt, Target/kept.txt, guide.md and the odd name.
  EXPECT_EQ(walked, (Fingerprint{6, 1'700'000'000}));
}

TEST(WalkProjectTree, FingerprintFollowsChanges) {
  test::TempDir dir;
  build_fixture(dir);
  const Fingerprint before = walk(dir.path());

  // These rewrites give skipped files the present time, which would become the newest if the walk
  // saw them.
  dir.write("node_modules/pkg/index.js", "changed\n");
  dir.write("target/debug/app", "changed\n");
  dir.write(".git/config", "changed\n");
  dir.write("a/b/c/d/e/too_deep.txt", "changed\n");
  EXPECT_EQ(walk(dir.path()), before);

  set_mtime(dir / "docs/guide.md", 1'650'000'000);  // rewritten, but not the newest
  EXPECT_EQ(walk(dir.path()), before);
  set_mtime(dir / "docs/guide.md", 1'750'000'000);
  EXPECT_EQ(walk(dir.path()), (Fingerprint{before.files, 1'750'000'000}));

  // The new file is far older than the rest, so only the count can reveal it.
  dir.write("src/new.rs", "");
  set_mtime(dir / "src/new.rs", 1'000);
  EXPECT_EQ(walk(dir.path()), (Fingerprint{before.files + 1, 1'750'000'000}));
}

TEST(WalkProjectTree, UnreadableRootAndPreEpochTimes) {
  test::TempDir dir;
  EXPECT_EQ(walk(dir / "missing"), (Fingerprint{0, 0}));
  EXPECT_EQ(walk(dir.path()), (Fingerprint{0, 0}));
  dir.write("old.txt", "");
  // One day before the epoch: the file is counted, and newest stays 0.
  set_mtime(dir / "old.txt", -86'400);
  EXPECT_EQ(walk(dir.path()), (Fingerprint{1, 0}));

  // A walk that starts deeper than the last level read sees nothing.
  std::uint64_t files = 0, newest = 0;
  agent::walk_project_tree(dir.path(), 5, files, newest);
  EXPECT_EQ(files, 0u);
}

TEST(ProjectSnapshot, NamesTheTopLevel) {
  test::TempDir dir;
  build_fixture(dir);
  // The order is by byte, so dot names come first, then capitals, then small letters. The byte
  // 0xFF appears as U+FFFD, links are listed even when dangling, and .orvek-ziru is left out.
  // These are exactly 15 names, the most that fit without an ellipsis.
  EXPECT_EQ(agent::project_snapshot(dir.path()),
            "Checked for you: the project directory contains .env, .git, README.md, Target, a, bad\xEF\xBF\xBD.txt, "
            "dangling, docs, empty_dir, link_to_readme, link_to_src, node_modules, src, sub, target.");
}

TEST(ProjectSnapshot, Cases) {
  struct Case {
    std::vector<std::string> entries;  // a trailing "/" makes a folder
    std::string want;
  };
  auto numbered = [](int n) {
    std::vector<std::string> names;
    // The leading zero keeps f02 ahead of f10 when names are sorted as text.
    for (int i = 1; i <= n; ++i) names.push_back((i < 10 ? "f0" : "f") + std::to_string(i));
    return names;
  };
  const Case cases[] = {
      {{}, kEmpty},
      {{".orvek-ziru/"}, kEmpty},
      {{"target/"}, "Checked for you: the project directory contains target."},
      {{"b", "a/", "B", "_x", "Z", ".git/", ".orvek-ziru/"},
       "Checked for you: the project directory contains .git, B, Z, _x, a, b."},
      {numbered(15),
       "Checked for you: the project directory contains f01, f02, f03, f04, f05, f06, f07, f08, f09, f10, f11, f12, "
       "f13, f14, f15."},
      {numbered(16),
       "Checked for you: the project directory contains f01, f02, f03, f04, f05, f06, f07, f08, f09, f10, f11, f12, "
       "f13, f14, f15, …."},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    for (const auto& e : c.entries) {
      if (e.back() == '/') {
        fsys::create_directory(dir / e.substr(0, e.size() - 1));
      } else {
        dir.write(e, "x");
      }
    }
    EXPECT_EQ(agent::project_snapshot(dir.path()), c.want) << ::testing::PrintToString(c.entries);
  }
  test::TempDir dir;
  // A missing path and a path to a regular file read the same as an empty folder.
  EXPECT_EQ(agent::project_snapshot(dir / "missing"), kEmpty);
  dir.write("file.txt", "not a folder");
  EXPECT_EQ(agent::project_snapshot(dir / "file.txt"), kEmpty);
}
