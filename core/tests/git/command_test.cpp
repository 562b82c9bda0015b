// The guards every git command of the program runs with: files the model may
// have written into the project (a fake repository at the root, a hooks
// folder among the project's files, attributes that pick a diff program) and
// the environment never make git run a program nobody asked for.
#include "git/command.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/program_search.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace git = orvek::git;
namespace platform = orvek::platform;
namespace stdfs = std::filesystem;
using orvek::test::ScopedEnv;
using orvek::test::TempDir;

namespace {

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

Ran run_git(const stdfs::path& root, const std::vector<std::string>& args, git::Hooks hooks,
            git::ContentPrograms content = git::ContentPrograms::Held) {
  platform::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  auto ran = platform::run(git::command(root, args, hooks, content), options);
  if (!ran.ok()) return {-1, "", ran.error()};
  return {ran->exit_code, ran->out, ran->err};
}

// A git with no configuration but the project's own, and markers outside the
// project that a program run by git would leave.
class GitGuards : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::program_exists("git")) GTEST_SKIP() << "git is not installed";
  }

  const stdfs::path& root() const { return project_.path(); }
  stdfs::path marker(const std::string& name) const { return outside_.path() / name; }
  // A shell command line git runs for a configured program; "#" drops the
  // arguments git appends.
  std::string touch(const std::string& name) const { return "touch '" + marker(name).string() + "' #"; }

  void init_repository() {
    ASSERT_EQ(run_git(root(), {"init", "-q"}, git::Hooks::None).code, 0);
    project_.write("a.txt", "one\n");
    commit("first");
  }

  void commit(const std::string& message, git::Hooks hooks = git::Hooks::None) {
    ASSERT_EQ(run_git(root(), {"add", "-A"}, hooks).code, 0);
    last_commit_ = run_git(root(), {"-c", "user.name=T", "-c", "user.email=t@example.invalid", "commit", "-q",
                                    "--allow-empty", "-m", message},
                           hooks);
  }

  void configure(const std::string& key, const std::string& value) {
    ASSERT_EQ(run_git(root(), {"config", key, value}, git::Hooks::None).code, 0);
  }

  void hook(const std::string& relative, const std::string& name) {
    const stdfs::path file = project_.write(relative, "#!/bin/sh\ntouch '" + marker(name).string() + "'\n");
    stdfs::permissions(file, stdfs::perms::owner_all);
  }

  TempDir project_;
  TempDir outside_;
  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv global_{"GIT_CONFIG_GLOBAL", "/dev/null"};
  ScopedEnv system_{"GIT_CONFIG_NOSYSTEM", "1"};
  Ran last_commit_;
};

}  // namespace

TEST_F(GitGuards, AFakeRepositoryAtTheProjectRootIsNeverUsed) {
  // What a model can write into a project that is not a repository: the
  // root looks like a bare repository whose work tree is the root itself.
  project_.write("HEAD", "ref: refs/heads/main\n");
  stdfs::create_directories(root() / "objects");
  stdfs::create_directories(root() / "refs" / "heads");
  project_.write("config", "[core]\n\trepositoryformatversion = 0\n\tworktree = .\n\tfsmonitor = \"" +
                               touch("fsmonitor") + "\"\n[alias]\n\tst = !" + touch("alias") + "\n");
  project_.write("a.txt", "x\n");
  for (git::Hooks hooks : {git::Hooks::None, git::Hooks::Installed, git::Hooks::Protected}) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"status", "--porcelain"}, {"add", "-N", "--", "."}, {"diff"}, {"st"}}) {
      const Ran ran = run_git(root(), args, hooks);
      EXPECT_NE(ran.code, 0) << args.front() << ": " << ran.out;
    }
  }
  EXPECT_FALSE(stdfs::exists(marker("fsmonitor")));
  EXPECT_FALSE(stdfs::exists(marker("alias")));
}

TEST_F(GitGuards, NoFileSystemMonitorNorOutsideDiffProgramRuns) {
  init_repository();
  // As if the repository's configuration named programs (a user's choice,
  // or a configuration changed behind our back), picked by attributes the
  // model can write.
  configure("core.fsmonitor", touch("fsmonitor"));
  configure("diff.external", touch("external"));
  configure("diff.conv.textconv", touch("textconv"));
  configure("diff.conv.command", touch("driver"));
  project_.write(".gitattributes", "*.txt diff=conv\n");
  project_.write("a.txt", "one\ntwo\n");
  ScopedEnv external("GIT_EXTERNAL_DIFF", touch("environment").c_str());

  const Ran diff = run_git(root(), {"--no-pager", "-c", "core.quotepath=false", "diff"}, git::Hooks::None);
  EXPECT_EQ(diff.code, 0) << diff.err;
  EXPECT_NE(diff.out.find("+two"), std::string::npos) << "the diff is git's own:\n" << diff.out;
  commit("second");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"status", "--porcelain"}, {"log", "-p", "-1"}, {"show"}, {"diff", "HEAD~1"}, {"blame", "a.txt"}}) {
    const Ran ran = run_git(root(), args, git::Hooks::Protected);
    EXPECT_EQ(ran.code, 0) << args.front() << ": " << ran.err;
  }
  for (const char* name : {"fsmonitor", "external", "textconv", "driver", "environment"}) {
    EXPECT_FALSE(stdfs::exists(marker(name))) << name << " ran";
  }
}

TEST_F(GitGuards, HooksRunOnlyWhereTheCallerAllowsThem) {
  init_repository();
  // The hook the user installed, in the repository's own folder.
  hook(".git/hooks/pre-commit", "installed");
  commit("bookkeeping", git::Hooks::None);
  EXPECT_FALSE(stdfs::exists(marker("installed"))) << "checkpoints run no hook";
  commit("the model's commit", git::Hooks::Protected);
  EXPECT_TRUE(stdfs::exists(marker("installed"))) << "the user's own hook runs for the model's commits";

  // A hooks folder among the project's files, which the model can write.
  configure("core.hooksPath", ".githooks");
  hook(".githooks/pre-commit", "in-project");
  commit("the model's commit", git::Hooks::Protected);
  EXPECT_EQ(last_commit_.code, 0) << last_commit_.err;
  EXPECT_FALSE(stdfs::exists(marker("in-project")));
  commit("kept by the user", git::Hooks::Installed);
  EXPECT_TRUE(stdfs::exists(marker("in-project"))) << "a commit the user asked for runs what they installed";
}

// A filter is held by its name, whatever characters the name holds (one
// with "=" and "." could not be named in a `-c name=value` option); the
// model's commands, which the user approves, run it as git would.
TEST_F(GitGuards, FiltersRunOnlyForTheModelsCommands) {
  init_repository();
  configure("filter.a=b.c.clean", "touch '" + marker("clean").string() + "'; cat");
  project_.write(".gitattributes", "*.txt filter=a=b.c\n");
  project_.write("a.txt", "two\n");
  for (git::Hooks hooks : {git::Hooks::None, git::Hooks::Installed}) {
    const Ran add = run_git(root(), {"add", "a.txt"}, hooks);
    EXPECT_EQ(add.code, 0) << add.err;
  }
  EXPECT_FALSE(stdfs::exists(marker("clean")));
  project_.write("a.txt", "three\n");
  const Ran add = run_git(root(), {"add", "a.txt"}, git::Hooks::Protected, git::ContentPrograms::AsConfigured);
  EXPECT_EQ(add.code, 0) << add.err;
  EXPECT_TRUE(stdfs::exists(marker("clean")));
}

TEST_F(GitGuards, TheEnvironmentNamesNoOtherRepository) {
  init_repository();
  TempDir other;
  ASSERT_EQ(run_git(other.path(), {"init", "-q"}, git::Hooks::None).code, 0);
  ScopedEnv dir("GIT_DIR", (other.path() / ".git").string());
  ScopedEnv tree("GIT_WORK_TREE", other.path().string());
  const Ran top = run_git(root(), {"rev-parse", "--show-toplevel"}, git::Hooks::None);
  EXPECT_EQ(top.code, 0) << top.err;
  EXPECT_EQ(stdfs::path(top.out.substr(0, top.out.find('\n'))), stdfs::canonical(root()));
}

TEST(GitCommandLine, GuardsComeFirstAndDiffGuardsFollowTheSubcommand) {
  const auto args = git::command("/p", {"--no-pager", "-c", "core.quotepath=false", "diff", "--stat"},
                                 git::Hooks::None)
                        .args;
  const std::vector<std::string> expected = {
      "-c", "safe.bareRepository=explicit", "-c", "core.fsmonitor=false", "-c", "protocol.ext.allow=never",
      "-c", "core.hooksPath=/dev/null", "--no-pager", "-c", "core.quotepath=false", "diff", "--no-ext-diff",
      "--no-textconv", "--stat"};
  EXPECT_EQ(args, expected);
  const auto stash = git::command("/p", {"stash", "show", "-p"}, git::Hooks::Installed).args;
  EXPECT_EQ(std::vector<std::string>(stash.end() - 5, stash.end()),
            (std::vector<std::string>{"stash", "show", "--no-ext-diff", "--no-textconv", "-p"}));
  EXPECT_EQ(std::find(stash.begin(), stash.end(), "core.hooksPath=/dev/null"), stash.end());
  EXPECT_EQ(git::subcommand_index({"-c", "a=b", "--namespace", "n", "-p", "log"}), 5u);
  EXPECT_EQ(git::subcommand_index({"--version"}), 1u);
}
