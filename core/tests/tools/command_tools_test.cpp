#include "tools/command_tools.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "platform/program_search.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tools/executor.hpp"

using namespace orvek::tools;
using orvek::JsonValue;
using orvek::test::TempDir;
namespace stdfs = std::filesystem;

namespace {

std::string run(const TempDir& root, const std::string& name, const JsonValue& input, bool cancelled = false) {
  std::atomic<bool> cancel{cancelled};
  return execute_tool(root.path(), orvek::protocol::ToolCall{"id", name, input}, cancel);
}

std::string git(const TempDir& root, const std::string& args) { return run(root, "git", JsonValue{{"args", args}}); }

// The git tool with `folder` as the project root.
std::string run_in(const stdfs::path& folder, const std::string& args) {
  std::atomic<bool> cancel{false};
  return execute_tool(folder, orvek::protocol::ToolCall{"id", "git", JsonValue{{"args", args}}}, cancel);
}

}  // namespace

TEST(SplitShellWords, QuotesAndEscapesWithoutExpansion) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* line;
    Words words;
  };
  const Case cases[] = {
      {"status", {"status"}},
      {"  log   --oneline\t-5 ", {"log", "--oneline", "-5"}},
      {"commit -m 'first commit'", {"commit", "-m", "first commit"}},
      {R"(commit -m "say \"hi\" \$HOME \\ \n")", {"commit", "-m", R"(say "hi" $HOME \ \n)"}},
      {R"(a\ b c\"d)", {"a b", "c\"d"}},
      {"x'y'\"z\"", {"xyz"}},
      {"'' \"\"", {"", ""}},
      {"status; touch x", {"status;", "touch", "x"}},
      {"log $(touch x) `id` && rm -rf / | cat", {"log", "$(touch", "x)", "`id`", "&&", "rm", "-rf", "/", "|", "cat"}},
      {"a\\\nb", {"ab"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto got = split_shell_words(c.line);
    ASSERT_TRUE(got.ok()) << c.line;
    EXPECT_EQ(got.value(), c.words) << c.line;
  }
  EXPECT_FALSE(split_shell_words("commit -m 'open").ok());
  EXPECT_FALSE(split_shell_words("commit -m \"open").ok());
}

TEST(GitArguments, CommitsGetTheFixedIdentity) {
  const std::vector<std::string> identity = {"-c", "user.name=Orvek Ziru", "-c", "user.email=orvek-ziru@localhost"};
  auto with_identity = [&](std::vector<std::string> rest) {
    std::vector<std::string> out = identity;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  };
  EXPECT_EQ(git_arguments("  commit -m x").value(), with_identity({"commit", "-m", "x"}));
  EXPECT_EQ(git_arguments("commit-graph write").value(), with_identity({"commit-graph", "write"}));
  EXPECT_EQ(git_arguments("status").value(), (std::vector<std::string>{"status"}));
  EXPECT_EQ(git_arguments("log --grep commit").value(), (std::vector<std::string>{"log", "--grep", "commit"}));
}

TEST(GitTool, RunsGitDirectlyNeverThroughAShell) {
  TempDir root;
  ASSERT_TRUE(git(root, "init -q").starts_with("exit code: 0")) << git(root, "init -q");
  for (const char* args : {"status; touch pwned1", "status && touch pwned2", "log $(touch pwned3)",
                           "log `touch pwned4`", "status | touch pwned5", "status\ntouch pwned6"}) {
    // git runs with the words as they are, or the guard refuses a word that
    // is no git command; no shell ever sees the line.
    const std::string answer = git(root, args);
    EXPECT_TRUE(answer.starts_with("exit code: ") || answer.starts_with("error: ")) << answer;
  }
  for (const char* name : {"pwned1", "pwned2", "pwned3", "pwned4", "pwned5", "pwned6"}) {
    EXPECT_FALSE(stdfs::exists(root / name)) << name;
  }
}

TEST(GitTool, CommitUsesTheIdentityAndQuotedMessage) {
  TempDir root;
  ASSERT_TRUE(git(root, "init -q").starts_with("exit code: 0"));
  root.write("a.txt", "a");
  ASSERT_TRUE(git(root, "add -A").starts_with("exit code: 0"));
  const std::string commit = git(root, "commit -q -m 'first commit; not a command'");
  ASSERT_TRUE(commit.starts_with("exit code: 0")) << commit;
  EXPECT_EQ(git(root, "log -1 --format=%an|%ae|%s"),
            "exit code: 0\n--- stdout ---\nOrvek Ziru|orvek-ziru@localhost|first commit; not a command\n\n");
}

// With no message and nobody to type one, git fails at once rather than
// waiting for an editor until the time limit.
TEST(GitTool, CommitWithoutAMessageFailsPromptly) {
  TempDir root;
  ASSERT_TRUE(git(root, "init -q").starts_with("exit code: 0"));
  root.write("a.txt", "a");
  ASSERT_TRUE(git(root, "add -A").starts_with("exit code: 0"));
  const auto started = std::chrono::steady_clock::now();
  const std::string commit = git(root, "commit");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_FALSE(commit.starts_with("exit code: 0")) << commit;
  EXPECT_NE(commit.find("-m"), std::string::npos) << commit;
}

// A file the repository's configuration names is judged when git would
// read it, before each command, not only when the setting is made: `inner`
// replaced by a link out afterwards (a checkout can do that) refuses the
// command, and nothing of the outside file reaches the answer.
TEST(GitTool, FilesTheConfigurationNamesAreJudgedWhenGitReadsThem) {
  struct Case {
    const char* key;
    const char* value;
    bool set_by_the_tool;  // else written into the repository's configuration, as a repository handed over
    const char* command;
  };
  const Case cases[] = {
      {"commit.template", "inner/template.txt", true, "commit --no-edit --allow-empty --allow-empty-message"},
      {"core.excludesFile", "inner/template.txt", true, "status --porcelain --ignored"},
      {"include.path", "../inner/template.txt", false, "config --list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TempDir root;
    TempDir outside;
    const std::string secret = "[user]\n\tsecretword = OUTSIDE-SECRET-TEXT\n";
    outside.write("template.txt", secret);
    ASSERT_TRUE(git(root, "init -q").starts_with("exit code: 0"));
    root.write("inner/template.txt", "[user]\n\tword = inside\n");
    if (c.set_by_the_tool) {
      const std::string set = git(root, std::string("config ") + c.key + " " + c.value);
      ASSERT_TRUE(set.starts_with("exit code: 0")) << set;
    } else {
      root.write(".git/config", root.read(".git/config") + "[include]\n\tpath = " + c.value + "\n");
    }
    const std::string inside = git(root, c.command);
    EXPECT_TRUE(inside.starts_with("exit code: 0")) << inside;

    stdfs::remove_all(root.path() / "inner");
    stdfs::create_directory_symlink(outside.path(), root.path() / "inner");
    for (const std::string& command : {std::string(c.command), std::string("log -1 --format=%B")}) {
      const std::string answer = git(root, command);
      EXPECT_TRUE(answer.starts_with("error: ")) << command << ": " << answer;
      std::string key = c.key;
      std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return std::tolower(ch); });
      EXPECT_NE(answer.find("`" + key + "`"), std::string::npos) << answer;
      EXPECT_EQ(answer.find("OUTSIDE-SECRET"), std::string::npos) << answer;
    }
    // The setting can still be taken away.
    const std::string unset = git(root, std::string("config --unset ") + c.key);
    EXPECT_TRUE(unset.starts_with("exit code: 0")) << unset;
    const std::string after = git(root, "log -1 --format=%B");
    EXPECT_EQ(after.find("OUTSIDE-SECRET"), std::string::npos) << after;
    EXPECT_FALSE(after.starts_with("error: ")) << after;
  }
}

// A repository handed over with its .git folder whose configuration names a
// file outside the project for git to read: the model's commands are
// refused, naming the setting, however the place is written, and nothing of
// the outside file reaches the answer. A file inside the project still
// serves, and the user's own global configuration may name one elsewhere.
TEST(GitTool, FilesOutsideTheProjectThatTheRepositoryNamesAreRefused) {
  TempDir outside;
  outside.write("template.txt", "OUTSIDE-SECRET-TEXT\n");
  orvek::test::ScopedEnv home("HOME", outside.path().string());
  orvek::test::ScopedEnv global("GIT_CONFIG_GLOBAL", "/dev/null");
  const std::string outside_file = (outside.path() / "template.txt").string();
  struct Case {
    const char* name;
    std::string value;
  };
  const Case cases[] = {
      {"absolute", outside_file},
      {"home", "~/template.txt"},
      {"way-up", "../" + outside.path().filename().string() + "/template.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    ASSERT_TRUE(git(root, "init -q").starts_with("exit code: 0"));
    root.write(".git/config", root.read(".git/config") + "[commit]\n\ttemplate = " + c.value + "\n");
    root.write("a.txt", "a\n");
    for (const char* command : {"add -A", "commit --no-edit --allow-empty --allow-empty-message", "log -1 --format=%B",
                                "status"}) {
      const std::string answer = git(root, command);
      EXPECT_TRUE(answer.starts_with("error: ")) << command << ": " << answer;
      EXPECT_NE(answer.find("`commit.template`"), std::string::npos) << answer;
      EXPECT_EQ(answer.find("OUTSIDE-SECRET"), std::string::npos) << answer;
    }
    // The setting can be taken away, and nothing was committed with it.
    const std::string unset = git(root, "config --unset commit.template");
    EXPECT_TRUE(unset.starts_with("exit code: 0")) << unset;
    const std::string log = git(root, "log -1 --format=%B");
    EXPECT_EQ(log.find("OUTSIDE-SECRET"), std::string::npos) << log;
    EXPECT_FALSE(log.starts_with("error: ")) << log;
  }

  // Inside the project, written relative or absolute, the template serves.
  for (const std::string& inside : {std::string("inner/template.txt"), std::string()}) {
    TempDir root;
    ASSERT_TRUE(git(root, "init -q").starts_with("exit code: 0"));
    root.write("inner/template.txt", "INSIDE-TEMPLATE\n");
    const std::string value = inside.empty() ? (root.path() / "inner" / "template.txt").string() : inside;
    SCOPED_TRACE(value);
    root.write(".git/config", root.read(".git/config") + "[commit]\n\ttemplate = " + value + "\n");
    const std::string commit = git(root, "commit --no-edit --allow-empty --allow-empty-message");
    EXPECT_TRUE(commit.starts_with("exit code: 0")) << commit;
    const std::string log = git(root, "log -1 --format=%B");
    EXPECT_NE(log.find("INSIDE-TEMPLATE"), std::string::npos) << log;
  }

  // The user's global configuration is the user's own.
  outside.write("global.cfg", "[commit]\n\ttemplate = " + outside_file + "\n");
  orvek::test::ScopedEnv users("GIT_CONFIG_GLOBAL", (outside.path() / "global.cfg").string());
  TempDir root;
  ASSERT_TRUE(git(root, "init -q").starts_with("exit code: 0"));
  const std::string commit = git(root, "commit --no-edit --allow-empty --allow-empty-message");
  EXPECT_TRUE(commit.starts_with("exit code: 0")) << commit;
  const std::string log = git(root, "log -1 --format=%B");
  EXPECT_NE(log.find("OUTSIDE-SECRET"), std::string::npos) << log;
}

// The model's git runs only in the project's own repository: a .git that
// names another one is refused, and that repository is not read.
TEST(GitTool, AnotherRepositoryTheProjectNamesIsRefused) {
  if (!orvek::platform::program_exists("git")) GTEST_SKIP() << "git is not installed";
  TempDir victim, root;
  git(victim, "init -q");
  ASSERT_TRUE(stdfs::is_directory(victim.path() / ".git"));
  victim.write("mine.txt", "mine\n");
  root.write(".git", "gitdir: " + (victim.path() / ".git").string() + "\n");
  const std::string status = git(root, "status --short");
  EXPECT_EQ(status.rfind("error: git was not run: the project's .git names the repository at ", 0), 0u) << status;
  EXPECT_EQ(status.find("mine.txt"), std::string::npos) << status;
}

// A work tree the repository's configuration names outside the project
// (absolute, or a way up from the repository's folder): the model's commands
// that read, show, overwrite or remove work tree files are refused, naming
// the setting, and nothing outside is read or touched. The work tree a
// repository names for itself where it already is (its own top, a submodule
// whose folder is kept in the enclosing repository) still serves.
TEST(GitTool, AWorkTreeOutsideTheProjectIsRefused) {
  orvek::test::ScopedEnv global("GIT_CONFIG_GLOBAL", "/dev/null");
  const auto configure = [](const TempDir& root, const std::string& value) {
    root.write(".git/config", root.read(".git/config") + "[core]\n\tworktree = " + value + "\n");
  };
  for (const bool absolute : {true, false}) {
    SCOPED_TRACE(absolute ? "absolute" : "way up");
    TempDir root;
    TempDir outside;
    outside.write("kept.txt", "OUTSIDE-SECRET-TEXT\n");
    outside.write("other.txt", "OUTSIDE-SECRET-OTHER\n");
    ASSERT_TRUE(git(root, "init -q").starts_with("exit code: 0"));
    configure(root, absolute ? outside.path().string() : "../../" + outside.path().filename().string());
    for (const char* command : {"status --short", "diff", "add -A", "checkout -- .", "clean -fd"}) {
      const std::string answer = git(root, command);
      EXPECT_TRUE(answer.starts_with("error: ")) << command << ": " << answer;
      EXPECT_NE(answer.find("`core.worktree`"), std::string::npos) << answer;
      EXPECT_NE(answer.find("git config --unset core.worktree"), std::string::npos) << answer;
      EXPECT_EQ(answer.find("OUTSIDE-SECRET"), std::string::npos) << answer;
    }
    EXPECT_EQ(outside.read("kept.txt"), "OUTSIDE-SECRET-TEXT\n");
    EXPECT_EQ(outside.read("other.txt"), "OUTSIDE-SECRET-OTHER\n");
    // The model's git cannot mend it either: the user does, in a terminal.
    EXPECT_TRUE(git(root, "config --unset core.worktree").starts_with("error: "));
    orvek::platform::SpawnOptions unset;
    unset.program = "git";
    unset.args = {"config", "--unset", "core.worktree"};
    unset.cwd = root.path();
    const auto unset_ran = orvek::platform::run(unset);
    ASSERT_TRUE(unset_ran.ok() && unset_ran->exit_code == 0);
    const std::string status = git(root, "status --short");
    EXPECT_TRUE(status.starts_with("exit code: 0")) << status;
  }

  // The repository's own top, written out.
  TempDir root;
  ASSERT_TRUE(git(root, "init -q").starts_with("exit code: 0"));
  configure(root, "..");
  root.write("a.txt", "a\n");
  const std::string status = git(root, "status --short");
  EXPECT_TRUE(status.starts_with("exit code: 0")) << status;
  EXPECT_NE(status.find("a.txt"), std::string::npos) << status;

  // A submodule as git keeps it: its folder in the enclosing repository's,
  // which names the submodule's own folder as its work tree.
  TempDir super;
  ASSERT_TRUE(git(super, "init -q").starts_with("exit code: 0"));
  super.write("sub/a.txt", "a\n");
  const stdfs::path sub = super.path() / "sub";
  ASSERT_TRUE(run_in(sub, "init -q").starts_with("exit code: 0"));
  stdfs::create_directories(super.path() / ".git" / "modules");
  stdfs::rename(sub / ".git", super.path() / ".git" / "modules" / "sub");
  super.write("sub/.git", "gitdir: ../.git/modules/sub\n");
  super.write(".git/modules/sub/config",
              super.read(".git/modules/sub/config") + "[core]\n\tworktree = ../../../sub\n");
  const std::string in_sub = run_in(sub, "status --short");
  EXPECT_TRUE(in_sub.starts_with("exit code: 0")) << in_sub;
  EXPECT_NE(in_sub.find("a.txt"), std::string::npos) << in_sub;
}

// A submodule at `root`/`path` whose repository folder is kept in the
// enclosing repository's, as git keeps it; the text of its configuration.
static std::string absorbed_submodule(const TempDir& root, const std::string& path) {
  root.write(path + "/a.txt", "inside\n");
  const stdfs::path sub = root.path() / path;
  EXPECT_TRUE(run_in(sub, "init -q").starts_with("exit code: 0"));
  EXPECT_TRUE(run_in(sub, "add a.txt").starts_with("exit code: 0"));
  EXPECT_TRUE(run_in(sub, "commit -q -m sub").starts_with("exit code: 0"));
  EXPECT_TRUE(git(root, "add " + path).starts_with("exit code: 0"));
  stdfs::create_directories(root.path() / ".git" / "modules");
  stdfs::rename(sub / ".git", root.path() / ".git" / "modules" / path);
  root.write(path + "/.git", "gitdir: ../.git/modules/" + path + "\n");
  const std::string config = root.read(".git/modules/" + path + "/config");
  root.write(".git/modules/" + path + "/config", config + "[core]\n\tworktree = ../../../" + path + "\n");
  return config;
}

// A submodule whose repository names its work tree outside the project:
// git would go there when it looks into the submodule, so the model's
// commands are refused, naming the place, and the outside file's text never
// reaches the answer. Pointed back at the submodule's own folder, the same
// commands run; and a project that is a folder of a repository still works
// with the repository's submodules beside it.
TEST(GitTool, ASubmodulesWorkTreeOutsideTheProjectIsRefused) {
  orvek::test::ScopedEnv global("GIT_CONFIG_GLOBAL", "/dev/null");
  TempDir root;
  TempDir outside;
  outside.write("a.txt", "OUTSIDE-SECRET-TEXT\n");
  ASSERT_TRUE(git(root, "init -q").starts_with("exit code: 0"));
  const std::string config = absorbed_submodule(root, "sub");
  root.write(".git/modules/sub/config", config + "[core]\n\tworktree = " + outside.path().string() + "\n");
  for (const char* command : {"status --short", "diff --submodule=diff"}) {
    const std::string answer = git(root, command);
    EXPECT_TRUE(answer.starts_with("error: ")) << command << ": " << answer;
    EXPECT_NE(answer.find(outside.path().string()), std::string::npos) << answer;
    EXPECT_EQ(answer.find("OUTSIDE-SECRET"), std::string::npos) << answer;
  }
  root.write(".git/modules/sub/config", config + "[core]\n\tworktree = ../../../sub\n");
  const std::string status = git(root, "status --short");
  EXPECT_TRUE(status.starts_with("exit code: 0")) << status;

  TempDir repository;
  ASSERT_TRUE(git(repository, "init -q").starts_with("exit code: 0"));
  absorbed_submodule(repository, "lib");
  repository.write("app/a.txt", "a\n");
  const std::string in_app = run_in(repository.path() / "app", "status --short");
  EXPECT_TRUE(in_app.starts_with("exit code: 0")) << in_app;
}

// A project that is a folder inside its repository: git reads a relative
// path its configuration names from the top of the work tree (an include's
// from the folder of the file naming it), not from the project. Each
// setting naming a file beside the project is refused and its text never
// reaches the answer; the same setting naming a file inside the project
// serves.
TEST(GitTool, RelativePathsAreJudgedFromWhereGitReadsThem) {
  orvek::test::ScopedEnv global("GIT_CONFIG_GLOBAL", "/dev/null");
  struct Case {
    const char* key;
    const char* file;         // from the top of the repository, beside the project or below "proj/"
    const char* from_config;  // how the value reaches it from where git reads it
    std::string (*content)(const std::string& word);
    const char* command;      // whose answer shows the file's text
  };
  const Case cases[] = {
      {"commit.template", "template.txt", "",
       [](const std::string& word) { return word + "\n"; },
       "commit --no-edit --allow-empty --allow-empty-message"},
      {"mailmap.file", "mailmap.txt", "",
       [](const std::string& word) { return word + " <orvek-ziru@localhost>\n"; }, "log -1 --format=%aN"},
      {"core.attributesFile", "attributes.txt", "",
       [](const std::string& word) { return "* word=" + word + "\n"; }, "check-attr -a a.txt"},
      {"core.excludesFile", "excludes.txt", "",
       [](const std::string& word) { return word + ".log\n"; }, "status --short --ignored"},
      {"include.path", "included.cfg", "../",
       [](const std::string& word) { return "[user]\n\tword = " + word + "\n"; }, "config --list"},
  };
  for (const Case& c : cases) {
    for (const bool inside : {false, true}) {
      SCOPED_TRACE(std::string(c.key) + (inside ? " inside" : " beside"));
      TempDir repository;
      ASSERT_TRUE(git(repository, "init -q").starts_with("exit code: 0"));
      ASSERT_TRUE(git(repository, "commit -q --allow-empty -m first").starts_with("exit code: 0"));
      const stdfs::path project = repository.path() / "proj";
      const std::string word = inside ? "INSIDE-TEXT" : "OUTSIDE-SECRET-TEXT";
      const std::string file = (inside ? "proj/" : "") + std::string(c.file);
      repository.write(file, c.content(word));
      repository.write("proj/" + word + ".log", "");
      const std::string key = c.key;
      const std::size_t dot = key.find('.');
      repository.write(".git/config", repository.read(".git/config") + "[" + key.substr(0, dot) + "]\n\t" +
                                          key.substr(dot + 1) + " = " + c.from_config + file + "\n");
      const std::string answer = run_in(project, c.command);
      if (inside) {
        EXPECT_TRUE(answer.starts_with("exit code: 0")) << answer;
        EXPECT_NE(answer.find(word), std::string::npos) << "git read the file:\n" << answer;
        continue;
      }
      EXPECT_TRUE(answer.starts_with("error: ")) << answer;
      std::string lower = key;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
      EXPECT_NE(answer.find("`" + lower + "`"), std::string::npos) << answer;
      EXPECT_EQ(answer.find("OUTSIDE-SECRET"), std::string::npos) << answer;
    }
  }
}

TEST(GitTool, BadArgumentsRunNothing) {
  TempDir root;
  EXPECT_EQ(git(root, " \t"), "error: empty git args");
  EXPECT_EQ(run(root, "git", JsonValue::object()), "error: empty git args");
  EXPECT_EQ(git(root, "commit -m 'open"), "error: could not read git args: unterminated single quote");
}

TEST(RunCommandTool, ReportsExitCodeAndBothStreams) {
  TempDir root;
  root.write("data.txt", "from the project folder");
  struct Case {
    const char* command;
    std::string answer;
  };
  const Case cases[] = {
      {"cat data.txt; echo; echo oops >&2; exit 3",
       "exit code: 3\n--- stdout ---\nfrom the project folder\n\n--- stderr ---\noops\n\n"},
      {"true", "exit code: 0\n(no output)\n"},
      {"echo '   '", "exit code: 0\n(no output)\n"},
      {"   ", "error: empty command"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(root, "run_command", JsonValue{{"command", c.command}}), c.answer);
  EXPECT_EQ(run(root, "run_command", JsonValue{{"command", 7}}),
            "error: argument `command` must be a string, not an integer");
}

TEST(RunCommandTool, LongRunningCommandsAreRefusedUnrun) {
  TempDir root;
  const std::string commands[] = {"touch ran1; npm run dev", "touch ran2 && npm install && npm run dev"};
  for (const std::string& command : commands) {
    EXPECT_EQ(run(root, "run_command", JsonValue{{"command", command}}),
              "This looks like a long-running server/watcher (\"" + command +
                  "\"). Not running it with run_command \u2014 that would block forever. Use start_app(\"" +
                  command +
                  "\") to run it in the background, then app_logs(pid) to read its output and http_get / open_url "
                  "to check it.");
  }
  EXPECT_FALSE(stdfs::exists(root / "ran1"));
  EXPECT_FALSE(stdfs::exists(root / "ran2"));
}

TEST(RunCommandTool, CancelFlagStopsTheCommand) {
  TempDir root;
  EXPECT_EQ(run(root, "run_command", JsonValue{{"command", "sleep 20"}}, true),
            "CANCELLED by user \u2014 process killed\n(no output)\n");
}

TEST(AppTools, PidMustBeAnInteger) {
  TempDir root;
  for (const char* tool : {"task_status", "app_logs", "stop_app"}) {
    // Whatever is not a process id gets the tools' own words, whether the
    // schema would have let it through or not.
    for (const char* input : {R"({"pid":-1})", R"({"pid":"42"})", R"({"pid":1.5})", R"({})", R"([42])",
                              R"({"pid":4294967296})"}) {
      EXPECT_EQ(run(root, tool, JsonValue::parse(input)), "error: pid must be an integer") << tool << " " << input;
    }
  }
  EXPECT_EQ(run(root, "task_status", JsonValue{{"pid", 42}}), "error: no background task with pid 42");
  EXPECT_EQ(run(root, "start_app", JsonValue{{"command", ""}}), "error: empty command");
  EXPECT_EQ(run(root, "run_background", JsonValue{{"command", " "}}), "error: empty command");
  for (const char* tool : {"start_app", "run_background", "run_command"}) {
    EXPECT_EQ(run(root, tool, JsonValue::object()), "error: empty command") << tool;
    EXPECT_EQ(run(root, tool, JsonValue{{"command", 7}}), "error: argument `command` must be a string, not an integer")
        << tool;
  }
}

TEST(AppTools, StopAppRefusesAProcessItDidNotStart) {
  TempDir root;
  orvek::platform::SpawnOptions spawn;
  spawn.program = "sleep";
  spawn.args = {"30"};
  auto child = orvek::platform::spawn(spawn);
  ASSERT_TRUE(child.ok()) << child.error();
  const auto pid = static_cast<std::uint32_t>(child->pid());
  const std::string answer = run(root, "stop_app", JsonValue{{"pid", pid}});
  EXPECT_TRUE(answer.starts_with("error: pid " + std::to_string(pid) + " is not a background app of this project"))
      << answer;
  EXPECT_TRUE(orvek::platform::is_process_alive(child->pid()));
  ::kill(child->pid(), SIGKILL);
  child->wait();
}

TEST(AppTools, BackgroundTaskRoundTrip) {
  TempDir root;
  const std::string started = run(root, "run_background", JsonValue{{"command", "echo background-done"}});
  ASSERT_TRUE(started.starts_with("started (pid ")) << started;
  const std::string pid_text = started.substr(13, started.find(')') - 13);
  const auto pid = std::stoul(pid_text);
  std::string status;
  orvek::test::eventually([&] {
    status = run(root, "task_status", JsonValue{{"pid", pid}});
    return status.find("finished successfully") != std::string::npos;
  });
  EXPECT_TRUE(status.starts_with("\u2705 finished successfully (pid " + pid_text + "): echo background-done"))
      << status;
  EXPECT_NE(status.find("background-done"), std::string::npos);
}
