/*
 * Checks the ignore rules and the file walks built on them, over real folder trees. Patterns are
 * sorted into exact names, folders and endings; a walk asks these rules about each entry and
 * leaves out a refused folder with everything below it. The serial walk returns a list, the
 * parallel one calls a visitor from several threads, and both have to meet the same files. Project
 * listing first looks upward for a repository root and walks from there. Most comparisons use sets
 * of relative paths, since the order of entries within a folder is not fixed, and one test takes
 * the git program itself as the reference.
 */
#include "files/walker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/file_status.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

using orvek::test::TempDir;
namespace files = orvek::files;
namespace stdfs = std::filesystem;

namespace {

// Relative paths of a walk, sorted, for comparison.
std::set<std::string> relative_set(const stdfs::path& root, const std::vector<stdfs::path>& paths) {
  std::set<std::string> out;
  // lexically_relative works on the text alone, so root has to be spelled as in the paths; a root
  // reached through a link would give wrong results. The set also swallows duplicates, which is
  // why the parallel test counts its visits itself.
  for (const auto& p : paths) out.insert(p.lexically_relative(root).generic_string());
  return out;
}

std::set<std::string> relative_set(const stdfs::path& root, const files::FileList& list) {
  return relative_set(root, list.paths());
}

// Walks with the rules of the root's own .gitignore added to the built-in ones. A failed walk is
// recorded with EXPECT, because ASSERT cannot be used in a function that returns a value, and
// gives an empty set.
std::set<std::string> walk_relative(const stdfs::path& root) {
  auto listed = files::walk_files(root, files::load_ignore_rules(root));
  EXPECT_TRUE(listed.ok()) << listed.error();
  return listed.ok() ? relative_set(root, listed.value()) : std::set<std::string>{};
}

// Runs git in the given folder and returns its standard output. A nonzero exit code fails the test
// and shows git's own error text, but does not end it. The time limit keeps a stuck git from
// holding up the test run.
std::string run_git(const stdfs::path& cwd, std::vector<std::string> args) {
  orvek::platform::SpawnOptions o;
  o.program = "git";
  o.args = std::move(args);
  o.cwd = cwd;
  orvek::platform::RunOptions ro;
  ro.timeout = std::chrono::seconds(30);
  auto r = orvek::platform::run(o, ro);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r->exit_code, 0) << r->err;
  return r.ok() ? r->out : std::string();
}

}  // namespace

TEST(IgnorePatterns, EachPatternLandsInItsSet) {
  // A null column means that the set is not expected to receive the pattern.
  struct Case {
    const char* pattern;
    const char* exact;
    const char* dir;
    const char* suffix;
  };
  const Case cases[] = {
      {"build/", nullptr, "build", nullptr},
      {"/build//", nullptr, "build", nullptr},
      {"docs\\gen/", nullptr, "docs/gen", nullptr},
      {"\\lead", "/lead", nullptr, nullptr},  // a leading backslash survives as "/"
      {"*.log", nullptr, nullptr, ".log"},
      {"*.tar.gz", nullptr, nullptr, ".tar.gz"},
      {"/secret.txt", "secret.txt", nullptr, nullptr},
      {"src/*.o", "src/*.o", nullptr, nullptr},
      {"a?b", "a?b", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    files::IgnoreRules rules;
    files::add_ignore_pattern(rules, c.pattern);
    SCOPED_TRACE(c.pattern);
    // The total of one rules out a second copy in another set. It also shows that a fresh
    // IgnoreRules holds no built-in rules; those come with load_ignore_rules.
    EXPECT_EQ(rules.exact.size() + rules.dirs.size() + rules.suffixes.size(), 1u);
    if (c.exact) {
      EXPECT_TRUE(rules.exact.count(c.exact));
    }
    if (c.dir) {
      EXPECT_TRUE(rules.dirs.count(c.dir));
    }
    if (c.suffix) {
      EXPECT_TRUE(rules.suffixes.count(c.suffix));
    }
  }
}

TEST(IgnorePatterns, LoadedFileSkipsCommentsNegationsAndBlanks) {
  TempDir dir;
  // The same lines with both kinds of line ending. A carriage return left on a line would turn the
  // ending ".log" into ".log\r" and match nothing. The last line starts with a tab and a no-break
  // space, both trimmed, and has no line break at its end.
  dir.write(".gitignore", "# comment\r\n\r\n   \r\n  *.log  \r\n!keep.log\r\n/out/\r\nnotes.md\r\n\t\u00a0x.txt");
  const auto crlf = files::load_ignore_rules(dir.path());
  dir.write(".gitignore", "# comment\n\n   \n  *.log  \n!keep.log\n/out/\nnotes.md\n\t\u00a0x.txt");
  const auto lf = files::load_ignore_rules(dir.path());
  EXPECT_EQ(crlf.exact, lf.exact);
  EXPECT_EQ(crlf.dirs, lf.dirs);
  EXPECT_EQ(crlf.suffixes, lf.suffixes);
  // "!keep.log" leaves no trace: a negation is dropped, neither stored as a name nor used to lift
  // another rule.
  EXPECT_EQ(lf.exact, (std::set<std::string, std::less<>>{"notes.md", "x.txt"}));
  EXPECT_EQ(lf.suffixes, (std::set<std::string, std::less<>>{".log"}));
  // Eight built-in folders and "out", which came from "/out/".
  EXPECT_EQ(lf.dirs, (std::set<std::string, std::less<>>{".git", ".next", ".venv", "__pycache__", "build",
                                                          "dist", "node_modules", "out", "target"}));
}

TEST(IgnorePatterns, MissingOrNonUtf8FileGivesBuiltInRulesOnly) {
  TempDir dir;
  EXPECT_EQ(files::load_ignore_rules(dir.path()).dirs.size(), 8u);
  // One line that is not UTF-8 discards the whole file: "a.txt" before it is a proper pattern and
  // is still not loaded.
  dir.write(".gitignore", "a.txt\n\xff\xfe\n");
  const auto rules = files::load_ignore_rules(dir.path());
  EXPECT_TRUE(rules.exact.empty());
  EXPECT_EQ(rules.dirs.size(), 8u);
}

TEST(IgnorePatterns, MatchingIsRootAnchoredAndExact) {
  files::IgnoreRules rules;
  for (auto p : {"build/", "*.log", "secret.txt", "docs/private"}) files::add_ignore_pattern(rules, p);
  struct Case {
    const char* rel;
    bool ignored;
  };
  // A folder rule matches the folder itself and what lies below it, but from the root: "build/a.c"
  // is ignored, "sub/build/a.c" is not. A suffix rule works at any depth and needs its dot, so
  // "log" alone does not match ".log". Comparison is by case.
  const Case cases[] = {
      {"build", true},           {"build/a.c", true},      {"sub/build/a.c", false},
      {"builder/a.c", false},    {"x.log", true},          {"deep/er/x.log", true},
      {"log", false},            {"secret.txt", true},     {"sub/secret.txt", false},
      {"docs/private", true},    {"docs/private/a", false},  // exact rules do not cover children...
      {"Secret.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(files::is_ignored(rules, c.rel), c.ignored) << c.rel;
}

// The walk looks up only the rules that can end inside an entry's own name;
// for every path whose folders were let through it must answer as the full
// match does, names holding a "/" of their own (a backslash on disk) included.
TEST(IgnorePatterns, MatchingBelowAgreesWithTheFullMatch) {
  files::IgnoreRules rules;
  for (auto p : {"build/", "*.log", "*.tar.gz", "secret.txt", "docs/private/", "a/b/", "/"}) {
    files::add_ignore_pattern(rules, p);
  }
  struct Case {
    const char* parent;  // "" at the root
    const char* name;
  };
  // None of the parents is itself ignored, which is what is_ignored_below relies on: below an
  // ignored folder such as "build" it need not agree with the full match, since it does not look
  // at the parents again.
  const Case cases[] = {
      {"", "build"},        {"", "builder"},     {"src", "build"},      {"", "x.log"},
      {"deep/er", "x.log"}, {"", "x.tar.gz"},    {"", "x.gz"},          {"", "secret.txt"},
      {"sub", "secret.txt"}, {"docs", "private"}, {"docs", "private/x"}, {"docs", "publicx"},
      {"", "build/inner"},  {"", "a/b"},         {"a", "b"},            {"a", "b/c/d"},
      {"a", "bc"},          {"", "/lead"},       {"", "docs/private"},  {"x", "a/b"},
  };
  for (const auto& c : cases) {
    std::string relative = c.parent;
    if (!relative.empty()) relative += '/';
    // The offset at which the entry's own name begins: 0 at the root, 8 for "x.log" in "deep/er",
    // as "deep/er/" has eight characters.
    const std::size_t name_at = relative.size();
    relative += c.name;
    EXPECT_EQ(files::is_ignored_below(rules, relative, name_at), files::is_ignored(rules, relative)) << relative;
  }
}

TEST(FindGitRoot, FindsNearestMarkerFileOrFolder) {
  TempDir dir;
  dir.write("repo/.git/HEAD", "ref");
  dir.write("repo/src/main.c", "int main;");
  // The marker may be a file, as git uses for linked worktrees and submodules. It makes "linked" a
  // root of its own, nearer than "repo".
  dir.write("repo/linked/.git", "gitdir: elsewhere");
  dir.write("repo/linked/a.txt", "a");
  EXPECT_EQ(files::find_git_root(dir / "repo/src/main.c"), dir / "repo");
  EXPECT_EQ(files::find_git_root(dir / "repo/src"), dir / "repo");
  // The search climbs past parts that do not exist, so it also works for a path that has yet to be
  // created.
  EXPECT_EQ(files::find_git_root(dir / "repo/src/not-there/x"), dir / "repo");
  EXPECT_EQ(files::find_git_root(dir / "repo/linked/a.txt"), dir / "repo/linked");
}

TEST(ListProjectFiles, WalksRepositoryFromInsideAndFolderWithoutOne) {
  TempDir dir;
  // A temporary folder may itself sit below a repository; only test the
  // no-repository case when it does not.
  dir.write("plain/a.txt", "a");
  dir.write("plain/sub/b.txt", "b");
  dir.write("repo/.git/HEAD", "ref");
  dir.write("repo/top.txt", "t");
  dir.write("repo/src/inner.txt", "i");

  auto from_inside = files::list_project_files(dir / "repo/src");
  ASSERT_TRUE(from_inside.ok()) << from_inside.error();
  // The root comes back with links resolved, and the temporary folder's own path may hold one, so
  // the expected value is made canonical as well.
  EXPECT_EQ(from_inside->root, stdfs::canonical(dir / "repo"));
  // "top.txt" lies above the starting folder "src": the walk begins at the repository root, not
  // where it was asked.
  EXPECT_EQ(relative_set(from_inside->root, from_inside->files),
            (std::set<std::string>{"top.txt", "src/inner.txt"}));
  for (const stdfs::path f : from_inside->files) EXPECT_TRUE(f.is_absolute());

  if (!files::find_git_root(dir.path())) {
    EXPECT_FALSE(files::find_git_root(dir / "plain"));
    auto plain = files::list_project_files(dir / "plain");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->root, stdfs::canonical(dir / "plain"));
    EXPECT_EQ(relative_set(plain->root, plain->files), (std::set<std::string>{"a.txt", "sub/b.txt"}));
  }

  auto missing = files::list_project_files(dir / "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
}

TEST(WalkFiles, AppliesBuiltInAndFileRules) {
  TempDir dir;
  dir.write(".gitignore", "build/\n*.log\n!keep.log\n/only-root.txt\nsub/private\nsub/*.tmp/\n");
  // "build" is a file here and still falls to the folder rule. "logs.log" is a folder and falls to
  // the suffix rule with all it holds. The two raw names are not UTF-8; endings are still
  // compared, so "raw\xff.log" goes and "raw\xfe.txt" stays.
  for (auto rel : {"target/x.rs", "node_modules/m.js", "dist/d.js", ".next/n", ".venv/v", "__pycache__/c.pyc",
                   ".git/HEAD", "build", "a.log", "keep.log", "deep/b.log", "logs.log/inner.txt",
                   "only-root.txt", "sub/private/p.txt", "sub/only-root.txt", "sub/target/t.rs",
                   "sub/node_modules/m.js", "sub/x.tmp/y", ".orvek-ziru/state.json", "sub/.orvek-ziru/index.json",
                   "src/main.rs", "raw\xff.log", "raw\xfe.txt"}) {
    dir.write(rel, "x");
  }
  // "sub/private/p.txt" is missing although an exact rule does not match children: the walk stops
  // at the ignored folder and does not reach the file. The built-in folders are hidden at the root
  // only, hence "sub/target/t.rs", whereas ".orvek-ziru" is left out at both depths.
  EXPECT_EQ(walk_relative(dir.path()),
            (std::set<std::string>{".gitignore", "sub/only-root.txt", "sub/target/t.rs", "sub/node_modules/m.js",
                                   "sub/x.tmp/y", "src/main.rs", "raw\xfe.txt"}));
}

// A backslash in a name counts as a separator for the rules: "gen\\x.c" at
// the root is "gen/x.c", inside the ignored folder "gen".
TEST(WalkFiles, BackslashesInNamesMeetFolderRules) {
  TempDir dir;
  dir.write(".gitignore", "gen/\nout/deep/\n");
  // In "out/deep\\y.c" the rule's last part ends in the middle of a name: read with "/", it lies
  // in "out/deep" and is ignored. "out/deeper\\y.c" shares just the beginning and stays. Kept
  // names are returned with their backslashes as on disk.
  for (auto rel : {"gen\\x.c", "gen\\", "gener\\x.c", "out/deep\\y.c", "out/deeper\\y.c", "keep\\z.c"}) {
    dir.write(rel, "x");
  }
  EXPECT_EQ(walk_relative(dir.path()),
            (std::set<std::string>{".gitignore", "gener\\x.c", "out/deeper\\y.c", "keep\\z.c"}));
}

TEST(WalkFiles, SkipsLinksAndUnreadableSubfoldersButFailsOnMissingRoot) {
  TempDir dir;
  dir.write("real/a.txt", "a");
  dir.write("b.txt", "b");
  // Links to a folder, to a file and to nothing are all left out, so "a.txt" is listed once, under
  // its real folder.
  stdfs::create_directory_symlink(dir / "real", dir / "link-dir");
  stdfs::create_symlink(dir / "b.txt", dir / "link-file");
  stdfs::create_symlink(dir / "gone", dir / "dangling");
  dir.write("locked/hidden.txt", "h");
  ::chmod((dir / "locked").c_str(), 0);
  // Asks the system instead of testing for user 0, so the expectation follows what this process
  // can really read.
  const bool can_lock = ::access((dir / "locked").c_str(), R_OK) != 0;  // root reads anyway

  std::set<std::string> expected{"real/a.txt", "b.txt"};
  if (!can_lock) expected.insert("locked/hidden.txt");
  EXPECT_EQ(walk_relative(dir.path()), expected);
  ::chmod((dir / "locked").c_str(), 0755);

  // A root that cannot be opened fails the whole walk, whereas a locked folder below it merely
  // drops out.
  auto missing = files::walk_files(dir / "nope", files::IgnoreRules{});
  EXPECT_FALSE(missing.ok());
}

// A folder the user may not read leaves the rest of the walk whole and is
// named with the reason, by the serial walk and the parallel one alike. Run
// as a user (not root, whom permission bits do not stop).
TEST(WalkFiles, AnUnreadableFolderIsNamedWithItsReason) {
  TempDir dir;
  dir.write("open/a.txt", "a");
  dir.write("open/locked/hidden.txt", "h");
  dir.write("b.txt", "b");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir / "open/locked").c_str(), 0);
  std::string failure;
  const auto answer = orvek::test::run_unprivileged(
      [&] {
        // Everything is written into one text, so that a single comparison at the end covers the
        // files, the skipped folder with its errno and the parallel count. A failed walk returns
        // an "error: " text, which cannot equal the expected one.
        std::string out;
        auto listed = files::walk_file_list(dir.path(), files::IgnoreRules{});
        if (!listed.ok()) return "error: " + listed.error();
        for (const std::string& rel : relative_set(dir.path(), listed.value())) out += rel + "\n";
        for (const auto& skipped : listed->skipped)
          out += "skipped " + skipped.path + " " + std::to_string(skipped.error) + "\n";
        std::vector<files::SkippedFolder> parallel_skipped;
        std::atomic<int> met{0};
        // The visitor counts and then returns true by way of the comma operator, which lets the
        // walk go on. The counter is atomic because three threads may call it at once.
        auto walked = files::walk_in_parallel(
            dir.path(), files::IgnoreRules{}, [&](std::size_t, const files::FolderFile&) { return ++met, true; }, 3,
            &parallel_skipped);
        out += "parallel met " + std::to_string(met.load()) + "\n";
        for (const auto& skipped : parallel_skipped)
          out += "skipped " + skipped.path + " " + std::to_string(skipped.error) + "\n";
        return out;
      },
      failure);
  ::chmod((dir / "open/locked").c_str(), 0755);
  ASSERT_TRUE(answer) << failure;
  const std::string locked = (dir / "open/locked").string();
  // Both walks name the locked folder once, by its full path, and both get past it: the two files
  // met in parallel are "b.txt" and "open/a.txt".
  EXPECT_EQ(*answer, "b.txt\nopen/a.txt\nskipped " + locked + " " + std::to_string(EACCES) +
                         "\nparallel met 2\nskipped " + locked + " " + std::to_string(EACCES) + "\n");
}

TEST(WalkFiles, DepthFirstOrderKeepsFolderContentsTogether) {
  TempDir dir;
  for (auto rel : {"a/1", "a/2", "a/b/3", "c/4", "5"}) dir.write(rel, "x");
  auto listed = files::walk_files(dir.path(), files::IgnoreRules{});
  ASSERT_TRUE(listed.ok());
  // Every folder's files form one contiguous run in the list.
  std::vector<std::string> tops;
  for (const auto& p : listed.value()) {
    tops.push_back(p.lexically_relative(dir.path()).begin()->string());
  }
  // unique joins neighbouring repeats only. The tops a a a c 5 shrink to 3 entries with 3 distinct
  // names; a c a a 5 would leave 4 against 3 and fail, because the contents of "a" were split.
  auto last = std::unique(tops.begin(), tops.end());
  std::set<std::string> distinct(tops.begin(), last);
  EXPECT_EQ(static_cast<std::size_t>(last - tops.begin()), distinct.size());
}

// The shared subset of rules (root-anchored folders and files, "*.ending" at
// any depth, sub-paths) means the same to git; both listings must agree.
TEST(WalkFiles, AgreesWithGitOnSharedRules) {
  TempDir dir;
  const auto root = dir / "repo";
  stdfs::create_directories(root);
  run_git(root, {"init", "--quiet"});
  // git knows nothing of the walk's built-in folders, so those that occur below are written out
  // here. The leading slash gives git the same anchoring at the root, so "src/target/keep.rs" is
  // listed by both.
  dir.write("repo/.gitignore",
            "# generated\n/target/\n/node_modules/\n/dist/\n/build/\n/out/\n*.log\n*.tar.gz\n/TODO.txt\n"
            "docs/drafts\n\n/tmp-notes.md  \n");
  for (auto rel : {"src/main.rs", "src/lib/util.rs", "src/target/keep.rs", "src/build/keep.c", "target/debug/x",
                   "node_modules/pkg/index.js", "web/node_modules/pkg/i.js", "dist/a.js", "build/b.o", "out/o",
                   "run.log", "src/deep/run.log", "bundle.tar.gz", "bundle.gz", "TODO.txt", "src/TODO.txt",
                   "docs/drafts/one.md", "docs/final.md", "tmp-notes.md", ".orvek-ziru/apps.json",
                   "name with spaces.txt", "ünïcode/ß.txt"}) {
    dir.write(std::string("repo/") + rel, "x");
  }
  // Two files become tracked and the rest stay untracked, so that both halves of "ls-files -co"
  // (cached and others) add to the result.
  run_git(root, {"add", "src/main.rs", "docs/final.md"});
  // Without quotePath=false git would print "ünïcode/ß.txt" quoted with octal escapes, and it
  // would not match the name from the walk.
  const std::string listed = run_git(root, {"-c", "core.quotePath=false", "ls-files", "-co", "--exclude-standard"});
  std::set<std::string> from_git;
  std::size_t start = 0;
  while (start < listed.size()) {
    auto nl = listed.find('\n', start);
    // Output without a final line break still yields its last name.
    if (nl == std::string::npos) nl = listed.size();
    from_git.insert(listed.substr(start, nl - start));
    start = nl + 1;
  }
  // Git lists our state folder unless told otherwise; it is never one of the
  // project's files to us.
  EXPECT_EQ(from_git.erase(".orvek-ziru/apps.json"), 1u);
  EXPECT_EQ(walk_relative(root), from_git);
}

// A project of rules, links, our state folder and more folders than are ever
// left waiting for a worker, some deep: every thread count meets each file
// the list holds exactly once, and from the folder that holds it.
TEST(WalkInParallel, MeetsEachListedFileOnceFromItsFolder) {
  TempDir dir;
  dir.write(".gitignore", "build/\n*.log\nsub/private\n");
  for (auto rel : {"build/x.rs", "a.log", "sub/private/p.txt", "sub/kept.txt", "target/t.rs", ".orvek-ziru/index.bin",
                   "deep/.orvek-ziru/x", "src/main.rs", "raw\xfe.txt", "gen\\x.c"}) {
    dir.write(rel, "x");
  }
  // 150 folders, each with a folder inside, give 300 files and enough branches to keep several
  // workers busy.
  for (int i = 0; i < 150; ++i) {
    const std::string n = std::to_string(i);
    dir.write("wide/f" + n + "/a.rs", n);
    dir.write("wide/f" + n + "/inner/b" + n + ".py", n);
  }
  std::string deep = "deep";
  // A chain of 30 nested folders below "deep", with a single file at its end.
  for (int i = 0; i < 30; ++i) deep += "/d" + std::to_string(i);
  dir.write(deep + "/bottom.ts", "b");
  stdfs::create_directory_symlink(dir / "src", dir / "link-dir");
  stdfs::create_symlink(dir / "src/main.rs", dir / "link-file");

  const files::IgnoreRules rules = files::load_ignore_rules(dir.path());
  auto listed = files::walk_file_list(dir.path(), rules);
  ASSERT_TRUE(listed.ok());
  std::map<std::string, int> expected;
  for (std::string_view full : listed.value()) expected[std::string(full)] = 1;
  // 300 files from "wide" and six more: ".gitignore", "sub/kept.txt", "src/main.rs", the raw name,
  // "gen\\x.c" and "bottom.ts". The fixed number guards against both walks missing the same file.
  ASSERT_EQ(expected.size(), 306u);

  for (std::size_t threads : {1u, 2u, 8u}) {
    std::mutex lock;
    std::map<std::string, int> met;
    std::atomic<bool> misplaced{false};
    std::atomic<std::size_t> worker_past_end{0};
    auto walked = files::walk_in_parallel(
        dir.path(), rules,
        [&](std::size_t worker, const files::FolderFile& f) {
          // Worker numbers run below the thread count, so a visitor may use them as an index into
          // storage of its own.
          if (worker >= threads) ++worker_past_end;
          // Looks the file up twice, by bare name in the folder handed over and by full path.
          // Equal inodes show that the handle belongs to the folder that really holds the file.
          const auto by_name = orvek::platform::file_status_at(f.folder, f.name);
          const auto by_path = orvek::platform::file_status(stdfs::path(std::string(f.full)));
          const bool named = f.full.ends_with("/" + std::string(f.name));
          if (!by_name.ok() || by_name.inode != by_path.inode || !named) misplaced = true;
          // Visits overlap in time and the map is shared, so its update needs the lock; the flags
          // above are atomic and do without.
          std::lock_guard held(lock);
          ++met[std::string(f.full)];
          return true;
        },
        threads);
    ASSERT_TRUE(walked.ok()) << walked.error();
    EXPECT_TRUE(walked.value()) << threads;
    // One comparison catches a missing file, an extra one and one met twice, whose count would be
    // 2 instead of 1.
    EXPECT_EQ(met, expected) << threads;
    EXPECT_FALSE(misplaced.load()) << threads;
    EXPECT_EQ(worker_past_end.load(), 0u) << threads;
  }
}

TEST(WalkInParallel, AVisitCanStopTheWalkAndAMissingRootFails) {
  TempDir dir;
  for (int i = 0; i < 100; ++i) dir.write("f" + std::to_string(i % 10) + "/" + std::to_string(i) + ".txt", "x");
  for (std::size_t threads : {1u, 4u}) {
    std::atomic<std::size_t> met{0};
    auto walked = files::walk_in_parallel(
        dir.path(), files::IgnoreRules{},
        [&](std::size_t, const files::FolderFile&) { return ++met < 5; }, threads);
    // A stop asked for by the visitor is not an error: the walk is ok, and its value false says
    // that it did not run to the end.
    ASSERT_TRUE(walked.ok()) << walked.error();
    EXPECT_FALSE(walked.value()) << threads;
    // Each thread notices the stop before its next file.
    EXPECT_LT(met.load(), 5 + threads) << threads;
  }
  auto missing = files::walk_in_parallel(dir / "nope", files::IgnoreRules{},
                                         [](std::size_t, const files::FolderFile&) { return true; });
  EXPECT_FALSE(missing.ok());
}
