// Which repositories count as the project's own before any git command
// runs: the usual layouts git makes (a project in a sub-folder of its
// repository, a linked work tree, a submodule) work; a project whose .git
// leads to another repository of the user's is refused, whoever's command it
// is, and the refusal says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "git/command.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace git = orvek::git;
namespace platform = orvek::platform;
namespace stdfs = std::filesystem;
using orvek::test::ScopedEnv;
using orvek::test::TempDir;

namespace {

// Lays out real git repositories in a temporary folder and checks which project roots git::command
// accepts. Each case first builds its layout with plain git, run straight through platform::run,
// and then hands the resulting root to git::command. An accepted root gives a spawn that must run
// and exit with 0; a refused one gives an error before a process exists. The cases of one test
// share a single temporary folder, so their folder names must differ.
class OwnRepository : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::program_exists("git")) GTEST_SKIP() << "git is not installed";
  }

  // git as a user runs it, to lay out the repositories.
  void plain_git(const stdfs::path& in, std::vector<std::string> args) {
    platform::SpawnOptions spawn;
    spawn.program = "git";
    // With HOME and the global configuration replaced, git has no identity to commit with, so one
    // is passed here. The file protocol must be allowed because git by default refuses to clone a
    // submodule from a local path.
    spawn.args = {"-c", "user.name=Tester", "-c", "user.email=t@example.invalid", "-c", "protocol.file.allow=always"};
    spawn.args.insert(spawn.args.end(), args.begin(), args.end());
    spawn.cwd = in;
    platform::RunOptions run;
    run.timeout = std::chrono::seconds(60);
    auto ran = platform::run(spawn, run);
    // A failed ASSERT leaves only this helper, not the test that called it, so callers have to
    // look for a fatal failure themselves.
    ASSERT_TRUE(ran.ok()) << ran.error();
    ASSERT_EQ(ran->exit_code, 0) << ::testing::PrintToString(args) << ": " << ran->err;
  }

  // A repository at `folder` (below the temporary folder) with one commit.
  stdfs::path repository(const std::string& folder) {
    const stdfs::path at = files_.path() / folder;
    stdfs::create_directories(at);
    files_.write(folder + "/mine.txt", "mine\n");
    plain_git(at, {"init", "-q"});
    plain_git(at, {"add", "-A"});
    // The commit matters beyond the file: `worktree add` and `submodule add` need a history to
    // check out.
    plain_git(at, {"commit", "-qm", "first"});
    return at;
  }

  // Must stay above the environment members: home_ reads its path while being built, and members
  // are destroyed in reverse order.
  TempDir files_;
  ScopedEnv home_{"HOME", files_.path().string()};
  ScopedEnv global_{"GIT_CONFIG_GLOBAL", "/dev/null"};
  ScopedEnv system_{"GIT_CONFIG_NOSYSTEM", "1"};
};

TEST_F(OwnRepository, OnlyTheProjectsOwnRepositoryIsUsed) {
  struct Case {
    std::string name;
    // Lays the case out and gives the project root.
    std::function<stdfs::path()> make;
    // Matched as a substring, so a part of the message is enough.
    std::string refusal;  // empty: git runs
  };
  const std::vector<Case> cases = {
      {"its own repository", [&] { return repository("own"); }, ""},
      {"a sub-folder of its repository",
       [&] {
         const stdfs::path top = repository("enclosing");
         files_.write("enclosing/proj/p.txt", "p\n");
         return top / "proj";
       },
       ""},
      {"a linked work tree",
       [&] {
         const stdfs::path main = repository("main");
         // Leaves a .git file in `linked` that leads to main/.git/worktrees/linked, whose own
         // record points back to that work tree.
         plain_git(main, {"worktree", "add", "-q", (files_.path() / "linked").string()});
         return files_.path() / "linked";
       },
       ""},
      {"a submodule",
       [&] {
         const stdfs::path library = repository("library");
         const stdfs::path super = repository("super");
         // The submodule's .git file leads into super/.git/modules, so a .git file pointing
         // elsewhere is not in itself a reason to refuse.
         plain_git(super, {"submodule", "add", "-q", library.string(), "lib"});
         return super / "lib";
       },
       ""},
      {"a .git file naming another repository",
       [&] {
         repository("victim");
         // A relative gitdir counts from the folder holding the .git file: proj/../victim/.git is
         // victim/.git.
         files_.write("proj/.git", "gitdir: ../victim/.git\n");
         return files_.path() / "proj";
       },
       "the project's .git names the repository at " + (files_.path() / "victim/.git").string() +
           ", which is not the project's own"},
      {"a .git file naming another checkout's linked work tree",
       [&] {
         const stdfs::path main = repository("main2");
         plain_git(main, {"worktree", "add", "-q", (files_.path() / "theirs").string()});
         // The entry is a genuine one, but it records `theirs` as its work tree, not proj2.
         files_.write("proj2/.git", "gitdir: " + (main / ".git/worktrees/theirs").string() + "\n");
         return files_.path() / "proj2";
       },
       "which belongs to another checkout"},
      {"a .git folder taking its history from another repository",
       [&] {
         repository("victim3");
         const stdfs::path proj = repository("proj3");
         // commondir counts from the .git folder it lies in: proj3/.git/../../victim3/.git is
         // victim3/.git.
         files_.write("proj3/.git/commondir", "../../victim3/.git\n");
         return proj;
       },
       "takes its history from the repository at"},
      {"a work tree set outside the project",
       [&] {
         const stdfs::path proj = repository("proj4");
         stdfs::create_directories(files_.path() / "outside");
         // Also relative to the .git folder, so proj4/.git/../../outside is the sibling folder
         // `outside`.
         plain_git(proj, {"config", "core.worktree", "../../outside"});
         return proj;
       },
       "which does not hold the project"},
      {"a .git link to another repository",
       [&] {
         repository("victim5");
         stdfs::create_directories(files_.path() / "proj5");
         stdfs::create_directory_symlink(files_.path() / "victim5/.git", files_.path() / "proj5/.git");
         return files_.path() / "proj5";
       },
       "is neither a folder nor a file naming one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path root = c.make();
    // Stops when a layout could not be built; otherwise git::command would be judged on a
    // half-made repository.
    if (::testing::Test::HasFatalFailure()) return;
    // The verdict on a repository must be the same whether its content programs are held or run as
    // configured.
    for (const auto content : {git::ContentPrograms::Held, git::ContentPrograms::AsConfigured}) {
      auto status = git::command(root, {"status", "--porcelain"}, git::Hooks::None, content);
      if (!c.refusal.empty()) {
        ASSERT_FALSE(status.ok());
        // rfind from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(status.error().rfind("git was not run: ", 0), 0u) << status.error();
        EXPECT_NE(status.error().find(c.refusal), std::string::npos) << status.error();
        // Goes on to the other content setting, not to the next case.
        continue;
      }
      ASSERT_TRUE(status.ok()) << status.error();
      platform::RunOptions run;
      run.timeout = std::chrono::seconds(60);
      auto ran = platform::run(std::move(status).value(), run);
      ASSERT_TRUE(ran.ok()) << ran.error();
      EXPECT_EQ(ran->exit_code, 0) << ran->err;
    }
  }
}

// Outside any repository nothing is refused: git says what it cannot do.
TEST_F(OwnRepository, OutsideAnyRepositoryGitSaysSo) {
  stdfs::create_directories(files_.path() / "plain");
  auto status = git::command(files_.path() / "plain", {"status"}, git::Hooks::None);
  // No repository is found here, yet the command is still built; the failure has to come from
  // git's own exit code and message.
  ASSERT_TRUE(status.ok()) << status.error();
  platform::RunOptions run;
  run.timeout = std::chrono::seconds(60);
  auto ran = platform::run(std::move(status).value(), run);
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_NE(ran->exit_code, 0);
  EXPECT_NE(ran->err.find("not a git repository"), std::string::npos) << ran->err;
}

}  // namespace
