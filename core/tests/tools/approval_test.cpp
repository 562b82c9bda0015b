// The approval rule and the refusals that keep a tool call from running code
// the user was not asked about: git options, writes into .git and the state
// folder, and the project configuration.
#include "tools/approval.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/program_search.hpp"
#include "support/temp_dir.hpp"
#include "tools/command_tools.hpp"
#include "tools/executor.hpp"
#include "tools/git_guard.hpp"
#include "tools/protected_paths.hpp"

using namespace orvek::tools;
using orvek::JsonValue;
using orvek::agent::ToolCall;
using orvek::protocol::Approval;
using orvek::test::TempDir;
namespace stdfs = std::filesystem;

namespace {

ToolCall call(const std::string& name, JsonValue input = JsonValue::object()) { return ToolCall{"id", name, input}; }

std::string run(const TempDir& root, const std::string& name, const JsonValue& input) {
  std::atomic<bool> cancel{false};
  return execute_tool(root.path(), call(name, input), cancel);
}

std::vector<std::string> words(const char* line) { return split_shell_words(line).value(); }

}  // namespace

TEST(Approval, CommandsAskAllCoversThemMailAndUnknownNamesAlwaysAsk) {
  TempDir root;
  for (const char* tool : {"git", "run_command", "run_background", "start_app", "stop_app", "install_tool", "verify"}) {
    EXPECT_EQ(approval_for(root.path(), call(tool)), Approval::Ask) << tool;
    EXPECT_TRUE(must_ask(root.path(), call(tool), false)) << tool;
    EXPECT_FALSE(must_ask(root.path(), call(tool), true)) << tool;
  }
  for (const char* tool : {"read_file", "write_file", "edit_file", "search", "list_dir", "task_status", "app_logs",
                           "list_apps", "http_get", "remember", "update_plan", "screenshot"}) {
    EXPECT_EQ(approval_for(root.path(), call(tool)), Approval::None) << tool;
  }
  for (const char* tool : {"send_mail", "Run_command", "no_such_tool"}) {
    EXPECT_EQ(approval_for(root.path(), call(tool)), Approval::AskEveryTime) << tool;
    EXPECT_TRUE(must_ask(root.path(), call(tool), true)) << tool;
  }
  EXPECT_TRUE(all_answer_covers(Approval::Ask));
  EXPECT_FALSE(all_answer_covers(Approval::AskEveryTime));
}

TEST(Approval, GitConfigIsAskedEveryTime) {
  TempDir root;
  struct Case {
    const char* args;
    Approval approval;
  } cases[] = {
      {"config core.pager cat", Approval::AskEveryTime},
      {"-p config --list", Approval::AskEveryTime},
      {"--namespace x config a.b c", Approval::AskEveryTime},
      {"status", Approval::Ask},
      {"log --grep config", Approval::Ask},
      {"commit -m 'config'", Approval::Ask},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(approval_for(root.path(), call("git", JsonValue{{"args", c.args}})), c.approval) << c.args;
  }
}

TEST(GitGuard, RefusesOptionsThatRunProgramsOrLeaveTheProject) {
  const char* refused[] = {
      "-c core.pager=evil log",
      "-ccore.fsmonitor=evil status",
      "-C /tmp status",
      "-C/tmp status",
      "--git-dir=/tmp/x status",
      "--git-dir /tmp/x status",
      "--work-tree=/ status",
      "--exec-path=/tmp log",
      "--config-env=core.pager=X log",
      "--bare log",
      "fetch --upload-pack=evil origin",
      "fetch --upload-pack evil origin",
      "ls-remote --upload-p=evil origin",
      "clone --upload evil https://example.com/r.git",
      "push --receive-pack=evil origin",
      "push --rec=evil origin",
      "push --exec=evil origin",
      "rebase --exec 'make' HEAD~3",
      "diff --output=/tmp/patch",
      "log --out=/tmp/x",
      "format-patch --output /tmp/x HEAD~1",
      "clone -u evil https://example.com/r.git",
      "clone -qu evil https://example.com/r.git",
      "clone -c core.sshCommand=evil ssh://h/r",
      "clone --config=core.sshCommand=evil ssh://h/r",
      "clone --templ=./t https://example.com/r.git",
      "init --template=./t",
  };
  for (const char* args : refused) {
    const auto refusal = git_refusal(words(args));
    ASSERT_TRUE(refusal.has_value()) << args;
    EXPECT_NE(refusal->find("is not allowed"), std::string::npos) << args;
  }
  const char* allowed[] = {
      "status",
      "log --oneline -5",
      "switch -c feature",
      "commit -C HEAD",
      "diff -C HEAD~1",
      "add -u",
      "push -u origin main",
      "log --exclude=x --ours",
      "clone https://example.com/r.git",
      "-p log",
      "--no-pager log",
      "log -- --output",
  };
  for (const char* args : allowed) EXPECT_FALSE(git_refusal(words(args)).has_value()) << args;
  EXPECT_EQ(git_subcommand(words("-p --no-pager config x")), "config");
  EXPECT_EQ(git_subcommand(words("--namespace=n log")), "log");
  EXPECT_EQ(git_subcommand(words("--attr-source HEAD diff")), "diff");
  EXPECT_EQ(git_subcommand(words("--version")), "");
}

TEST(GitGuard, TheToolRefusesAndAFakeBareRepositoryIsNotUsed) {
  if (!orvek::platform::program_exists("git")) GTEST_SKIP() << "git is not installed";
  TempDir root;
  EXPECT_EQ(run(root, "git", JsonValue{{"args", "-c alias.x=!touch\\ pwned x"}}).rfind("error: the git option `-c`", 0),
            0u);
  // Files written into the project that make it look like a bare
  // repository, with an alias that runs a program.
  root.write("HEAD", "ref: refs/heads/main\n");
  stdfs::create_directories(root.path() / "objects");
  stdfs::create_directories(root.path() / "refs" / "heads");
  root.write("config", "[core]\n\trepositoryformatversion = 0\n\tbare = true\n[alias]\n\tst = !touch pwned\n");
  const std::string out = run(root, "git", JsonValue{{"args", "st"}});
  EXPECT_FALSE(stdfs::exists(root.path() / "pwned")) << out;
}

TEST(ProtectedPaths, WritingToolsLeaveGitAndTheStateFolderAlone) {
  TempDir root;
  root.write(".git/config", "[core]\n");
  root.write(".orvek-ziru/memory.json", "[]");
  stdfs::create_directory_symlink(root.path() / ".git", root.path() / "gitlink");
  const char* refused[] = {".git/config", ".git/hooks/pre-commit", ".GIT/config", "sub/.git/config", ".git",
                           "./.git/config", "gitlink/config", ".orvek-ziru/memory.json", ".orvek-ziru/new.txt"};
  for (const char* path : refused) {
    const std::string wrote = run(root, "write_file", JsonValue{{"path", path}, {"contents", "[core]\nfsmonitor = x\n"}});
    EXPECT_EQ(wrote.rfind("error: writing inside `", 0), 0u) << path << ": " << wrote;
    const std::string edited = run(root, "edit_file", JsonValue{{"path", path}, {"old", "[core]"}, {"new", "[x]"}});
    EXPECT_EQ(edited.rfind("error: writing inside `", 0), 0u) << path << ": " << edited;
  }
  EXPECT_EQ(root.read(".git/config"), "[core]\n");
  EXPECT_EQ(root.read(".orvek-ziru/memory.json"), "[]");
  EXPECT_FALSE(stdfs::exists(root.path() / ".orvek-ziru" / "new.txt"));
  // Names that only resemble them are ordinary files.
  for (const char* path : {".gitignore", "git/config", ".github/workflows/ci.yml", "orvek-ziru/x"}) {
    EXPECT_EQ(run(root, "write_file", JsonValue{{"path", path}, {"contents", "x"}}).rfind("wrote ", 0), 0u) << path;
  }
}

TEST(ProtectedPaths, WritingTheProjectConfigurationIsAsked) {
  TempDir root;
  root.write("notes.txt", "x");
  root.write("orvek-ziru.toml", "[verify]\nsteps = []\n");
  stdfs::create_symlink(root.path() / "orvek-ziru.toml", root.path() / "settings-link.toml");
  stdfs::create_directory_symlink(root.path(), root.path() / "here");
  for (const char* path : {"orvek-ziru.toml", "./orvek-ziru.toml", ".orvek-ziru.toml", "settings-link.toml",
                           "here/orvek-ziru.toml"}) {
    EXPECT_TRUE(writes_project_config(root.path(), path)) << path;
    for (const char* tool : {"write_file", "edit_file"}) {
      EXPECT_EQ(approval_for(root.path(), call(tool, JsonValue{{"path", path}})), Approval::AskEveryTime)
          << tool << " " << path;
    }
  }
  for (const char* path : {"notes.txt", "sub/orvek-ziru.toml", "orvek-ziru.toml.bak", "", "../orvek-ziru.toml"}) {
    EXPECT_FALSE(writes_project_config(root.path(), path)) << path;
    EXPECT_EQ(approval_for(root.path(), call("write_file", JsonValue{{"path", path}})), Approval::None) << path;
  }
}
