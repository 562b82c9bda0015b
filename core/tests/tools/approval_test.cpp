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
using orvek::protocol::ToolCall;
using orvek::protocol::Approval;
using orvek::test::TempDir;
namespace stdfs = std::filesystem;

namespace {

// Wraps a tool name and its input in a call with a fixed id, for the approval and execution tests
// to share. The approval tests pass the call to approval_for and must_ask, which only judge it,
// while the helper below really executes it in a temporary project. Without an input the call
// carries an empty object, so a tool is then judged by its name alone, with no path and no git
// arguments to change the answer.
ToolCall call(const std::string& name, JsonValue input = JsonValue::object()) { return ToolCall{"id", name, input}; }

// Executes the tool directly, with no approval step in between, so a refusal seen in the result
// comes from the tool itself. The cancel flag stays false for the whole call. Results and refusals
// both come back as text, and the tests tell them apart by how it begins, such as "error: " or
// "wrote ".
std::string run(const TempDir& root, const std::string& name, const JsonValue& input) {
  std::atomic<bool> cancel{false};
  return execute_tool(root.path(), call(name, input), cancel);
}

// Gives the guard separate arguments, as a shell would split them, so a quoted program such as
// 'touch pwned' stays one word. The result is taken without a check, so the lines in the tables
// must have balanced quotes.
std::vector<std::string> words(const char* line) { return split_shell_words(line).value(); }

}  // namespace

// Ask follows the permission switch and ends with an "all" answer. AskRegardless ignores the
// switch but also ends with "all". AskEveryTime ignores both, and None never asks. Unknown names
// fall into the strictest class, so a new tool is asked about until it is given a class of its
// own. Names are matched by exact case: "Run_command" is unknown, although "run_command" is not.
TEST(Approval, TheSwitchWaivesCommandsAllCoversMoreAndMailAndUnknownNamesAlwaysAsk) {
  TempDir root;
  // One row is a class of tools that share an approval and the same three answers, and each tool
  // in it is checked on its own.
  struct Row {
    std::vector<const char*> tools;
    Approval approval;
    // Asked: switch on, switch off, after "all" with the switch on.
    bool on, off, after_all;
  };
  const Row rows[] = {
      {{"git", "run_command", "run_background", "start_app", "stop_app", "install_tool"}, Approval::Ask, true, false,
       false},
      {{"verify"}, Approval::AskRegardless, true, true, false},
      {{"send_mail", "Run_command", "no_such_tool"}, Approval::AskEveryTime, true, true, true},
      {{"read_file", "write_file", "edit_file", "search", "list_dir", "task_status", "app_logs", "list_apps",
        "http_get", "remember", "update_plan", "screenshot"},
       Approval::None, false, false, false},
  };
  for (const Row& row : rows) {
    for (const char* tool : row.tools) {
      EXPECT_EQ(approval_for(root.path(), call(tool)), row.approval) << tool;
      EXPECT_EQ(must_ask(root.path(), call(tool), {.ask_permission = true}), row.on) << tool;
      EXPECT_EQ(must_ask(root.path(), call(tool), {.ask_permission = false}), row.off) << tool;
      EXPECT_EQ(must_ask(root.path(), call(tool), {.ask_permission = true, .allow_all = true}), row.after_all) << tool;
      // After an "all" answer the switch makes no difference, so the same expected value serves
      // for both of its positions.
      EXPECT_EQ(must_ask(root.path(), call(tool), {.ask_permission = false, .allow_all = true}), row.after_all)
          << tool;
    }
  }
  // This must agree with the last column of the table: an "all" answer may be offered just for the
  // classes where must_ask then stops asking.
  EXPECT_TRUE(all_answer_covers(Approval::Ask));
  EXPECT_TRUE(all_answer_covers(Approval::AskRegardless));
  EXPECT_FALSE(all_answer_covers(Approval::AskEveryTime));
}

// The sub-command decides, not the word "config" somewhere on the line. In "--namespace x config
// a.b c" the x is the option's value, so config is still the sub-command, while in "log --grep
// config" it is a search term. Reading with --list is asked about every time as well, since the
// rule does not look at what config is told to do.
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

// Every form refused, with the reason it gives: each would run a program,
// use another repository or configuration, or read or write outside the
// project. What is not on the allow list is refused however it is spelt.
TEST(GitGuard, RefusesFormsThatRunProgramsOrLeaveTheProject) {
  TempDir root;
  // The link lies inside the project but leads out of it. A path such as etc-link/passwd looks
  // like a project file by its text, and is refused only if links are followed before the
  // comparison.
  stdfs::create_directory_symlink("/etc", root.path() / "etc-link");
  // These are fragments of the refusal texts. Checking for one shows that a line was refused by
  // the intended rule and not by an unrelated one that happened to come first.
  constexpr const char* kOption = "is not allowed";
  constexpr const char* kOutside = "is outside the project";
  constexpr const char* kRemote = "is not a repository git may use";
  // Git accepts several spellings of one option, and the table covers them: a value joined or as
  // the next word, a long name cut short as in --upload-p for --upload-pack, and short options run
  // together as in -nOtouch or -qu. Matching full names only would let these through. An option
  // placed before the sub-command, as in "stash -q pop", is refused because pop could then be
  // mistaken for something other than the sub-command.
  struct Case {
    const char* args;
    const char* reason;
  } cases[] = {
      // git's own options: another configuration, repository or program.
      {"-c core.pager=evil log", kOption},
      {"-ccore.fsmonitor=evil status", kOption},
      {"-C /tmp status", kOption},
      {"-C/tmp status", kOption},
      {"--git-dir=/tmp/x status", kOption},
      {"--git-dir /tmp/x status", kOption},
      {"--work-tree=/ status", kOption},
      {"--exec-path=/tmp log", kOption},
      {"--config-env=core.pager=X log", kOption},
      {"--bare log", kOption},
      // Options that run a program.
      {"fetch --upload-pack=evil origin", kOption},
      {"fetch --upload-pack evil origin", kOption},
      {"ls-remote --upload-p=evil origin", kOption},
      {"clone --upload evil https://example.com/r.git", kOption},
      {"push --receive-pack=evil origin", kOption},
      {"push --rec=evil origin", kOption},
      {"push --exec=evil origin", kOption},
      {"rebase --exec 'make' HEAD~3", kOption},
      {"rebase -x 'touch pwned' HEAD~3", kOption},
      {"rebase -ix make HEAD~3", kOption},
      {"grep -Otouch x", kOption},
      {"grep -O touch x", kOption},
      {"grep --open-files-in-pager=touch x", kOption},
      {"grep -nOtouch x", kOption},
      {"log --ext-diff -p", kOption},
      {"diff --textconv", kOption},
      {"log --show-signature", kOption},
      {"commit -S -m x", kOption},
      {"merge -s ../evil main", "is not one of git's own"},
      {"rebase --strategy=evil main", "is not one of git's own"},
      {"clone -u evil https://example.com/r.git", kOption},
      {"clone -qu evil https://example.com/r.git", kOption},
      {"clone -c core.sshCommand=evil ssh://h/r", kOption},
      {"clone --config=core.sshCommand=evil ssh://h/r", kOption},
      {"clone --templ=./t https://example.com/r.git", kOption},
      {"clone --template=./t https://example.com/r.git", kOption},
      {"init --template=./t", kOption},
      {"archive --remote=x HEAD", kOption},
      // Commands that run a program, or change git's own setup.
      {"difftool -x touch HEAD", "`git difftool` is not allowed"},
      {"difftool --extcmd=touch HEAD", "`git difftool` is not allowed"},
      {"mergetool", "`git mergetool` is not allowed"},
      {"bisect run make test", "`git bisect run` is not allowed"},
      {"filter-branch --tree-filter 'touch x' HEAD", "`git filter-branch` is not allowed"},
      {"submodule foreach 'touch x'", "`git submodule foreach` is not allowed"},
      {"submodule --quiet foreach 'touch x'", "would be read as a sub-command"},
      {"stash -q pop", "would be read as a sub-command"},
      {"help log", "`git help` is not allowed"},
      {"maintenance register", "`git maintenance` is not allowed"},
      {"st", "`git st` is not allowed"},
      {"config --file /tmp/x a.b c", kOption},
      {"config -f /tmp/x a.b c", kOption},
      {"config --global core.pager less", kOption},
      {"config --system core.pager less", kOption},
      // Writing or reading outside the project.
      {"diff --output=/tmp/patch", kOption},
      {"log --out=/tmp/x", kOption},
      {"format-patch --output /tmp/x HEAD~1", kOption},
      {"format-patch -o /tmp/out HEAD~1", kOutside},
      {"format-patch -o../out HEAD~1", kOutside},
      {"format-patch --output-directory=etc-link HEAD~1", kOutside},
      {"clone https://example.com/r.git /tmp/elsewhere", kRemote},
      {"clone https://example.com/r.git ../elsewhere", kRemote},
      {"clone /home/someone/private-repo copy", kRemote},
      {"clone file:///home/someone/private-repo copy", kRemote},
      {"clone 'ext::sh -c touch% /tmp/pwned' x", kRemote},
      {"clone fd::3 x", kRemote},
      {"fetch ../other-repo", kRemote},
      {"remote add o /srv/secret.git", kRemote},
      {"push --repo=/tmp/r.git", kRemote},
      {"init /tmp/elsewhere", kOutside},
      {"init ../elsewhere", kOutside},
      {"worktree add /tmp/elsewhere", kOutside},
      {"worktree add ../elsewhere main", kOutside},
      {"bundle create /tmp/x.bundle --all", kOutside},
      {"archive -o /tmp/x.tar HEAD", kOutside},
      {"archive --output=../x.tar HEAD", kOutside},
      {"checkout-index -a --prefix=/tmp/out/", kOutside},
      {"checkout-index -a --prefix=../out/", kOutside},
      {"commit -F /home/someone/.ssh/id_rsa", kOutside},
      {"commit --file=etc-link/passwd", kOutside},
      {"diff /dev/null /home/someone/.config/orvek-ziru/settings.toml", kOutside},
      {"diff etc-link/passwd a.txt", kOutside},
      {"grep -f /etc/passwd", kOutside},
      {"grep secret -- /etc", kOutside},
      {"blame --contents=/etc/passwd a.txt", kOutside},
      {"apply ../patch.diff", kOutside},
  };
  for (const auto& c : cases) {
    // The guard only reads the words and the paths under the root. No git is run, so these lines
    // have no effect on the machine.
    const auto refusal = git_refusal(root.path(), words(c.args));
    // This has to stop the test when a line is allowed, because the next check reads the refusal
    // text.
    ASSERT_TRUE(refusal.has_value()) << c.args;
    EXPECT_NE(refusal->find(c.reason), std::string::npos) << c.args << ": " << *refusal;
  }
}

// What the tool is for stays possible: the everyday commands, their usual
// options in every spelling, paths and remotes inside the project.
TEST(GitGuard, KeepsWhatTheToolIsFor) {
  // One letter can mean different things by place and sub-command, so options cannot be refused by
  // letter alone. -C before the sub-command changes the folder and is refused above, but in "diff
  // -C", "commit -C HEAD" and "grep -C 3" it is harmless. Likewise -u names a program for clone
  // but not for add, stash or push.
  TempDir root;
  // Some entries look like paths or options and are not: /api/v1 after -e is a search pattern, and
  // --output after a bare -- is a file name. /dev/null may be compared with a project file, though
  // the table above refuses it beside a file from outside.
  const char* allowed[] = {
      "status",
      "status -sb",
      "status --porcelain=v2 -uno",
      "diff",
      "diff --cached --stat",
      "diff -C HEAD~1",
      "diff -U5 --word-diff=color HEAD~1 -- src",
      "diff /dev/null new.txt",
      "add -A",
      "add -u",
      "add -- src/a.c",
      "commit -m msg",
      "commit -am 'fix: the thing'",
      "commit -C HEAD",
      "commit --amend --no-edit",
      "commit -F notes/message.txt",
      "log --oneline -5",
      "log -n 3 --format='%h %s' -- src",
      "log --grep=config --author=me main..feature",
      "log -p -1 HEAD~2",
      "show HEAD:src/main.c",
      "show --stat HEAD",
      "blame -L 10,20 a.c",
      "grep -n TODO",
      "grep -n 'std::string' -- src",
      "grep -e /api/v1 -- src",
      "grep -C 3 -i foo",
      "branch -a",
      "branch -vv",
      "switch -c feature",
      "checkout -b feature origin/main",
      "restore --staged a.c",
      "reset --hard HEAD~1",
      "stash",
      "stash -u",
      "stash push -m wip -- a.c",
      "stash pop",
      "stash show -p",
      "merge --no-ff feature",
      "merge -s ort -X theirs feature",
      "rebase main",
      "rebase --onto main old feature",
      "cherry-pick -x abc123",
      "revert --no-edit HEAD",
      "tag -a v1 -m 'release'",
      "remote -v",
      "remote add origin https://example.com/r.git",
      "remote add upstream git@github.com:owner/repo.git",
      "fetch origin",
      "fetch --all --prune",
      "pull --rebase origin main",
      "push -u origin main",
      "push --force-with-lease origin feature",
      "clone https://example.com/r.git",
      "clone https://example.com/r.git .",
      "clone --depth 1 -b main https://example.com/r.git vendor/lib",
      "clone ssh://git@example.com/r.git",
      "init",
      "init -b main",
      "worktree add trees/feature",
      "worktree list",
      "format-patch -o patches HEAD~2",
      "format-patch -3 --stdout",
      "archive -o out/src.tar HEAD",
      "bundle create backup.bundle --all",
      "checkout-index -a --prefix=export/",
      "submodule update --init --recursive",
      "bisect start",
      "bisect good v1.0",
      "config user.name",
      "config --get remote.origin.url",
      "config core.autocrlf false",
      "rev-parse --show-toplevel",
      "ls-files --others --exclude-standard",
      "reflog",
      "reflog -5",
      "reflog show HEAD",
      "-p log",
      "--no-pager log",
      "log -- --output",
      "--version",
  };
  for (const char* args : allowed) {
    const auto refusal = git_refusal(root.path(), words(args));
    // The guard gives no value for a permitted line. When this check fails, the refusal is printed
    // next to the arguments to show which rule was too strict.
    EXPECT_FALSE(refusal.has_value()) << args << ": " << refusal.value_or("");
  }
  // Git's own options are skipped to reach the sub-command, and an option that takes a value must
  // take the next word along with it. In "--attr-source HEAD diff" a reader that missed this would
  // answer HEAD instead of diff. A line with options alone has no sub-command and gives an empty
  // string.
  EXPECT_EQ(git_subcommand(words("-p --no-pager config x")), "config");
  EXPECT_EQ(git_subcommand(words("--namespace=n log")), "log");
  EXPECT_EQ(git_subcommand(words("--attr-source HEAD diff")), "diff");
  EXPECT_EQ(git_subcommand(words("--version")), "");
}

// `git config` sets what it is asked to, but not a setting that would make
// git (the user's own, later) read other configuration or run a program: one
// approved `include.path` would otherwise let the model configure git at will.
// Section and variable names are matched without regard to letter case, as
// git reads them, and every way of setting one is covered.
TEST(GitGuard, ConfigSetsNoSettingThatRunsAProgram) {
  TempDir root;
  constexpr const char* kSetting = "this tool does not set";
  constexpr const char* kRemote = "is not a repository git may use";
  struct Case {
    const char* args;
    const char* reason;
  } refused[] = {
      {"config include.path x.cfg", kSetting},
      {"config --local include.path x.cfg", kSetting},
      {"config --worktree include.path x.cfg", kSetting},
      {"config --add include.path x.cfg", kSetting},
      {"config --replace-all include.path x.cfg", kSetting},
      {"config -- include.path x.cfg", kSetting},
      {"config --type=path include.path x.cfg", kSetting},
      {"config --type path include.path x.cfg", kSetting},
      {"config Include.PATH x.cfg", kSetting},
      {"config includeIf.gitdir:/tmp/.path x.cfg", kSetting},
      {"config INCLUDEIF.onbranch:main.path x.cfg", kSetting},
      {"config filter.p.clean 'touch pwned'", kSetting},
      {"config filter.P.smudge x", kSetting},
      {"config FILTER.p.Process x", kSetting},
      {"config filter.p.required true", kSetting},
      {"config diff.p.command x", kSetting},
      {"config Diff.P.TextConv x", kSetting},
      {"config diff.external x", kSetting},
      {"config difftool.x.cmd x", kSetting},
      {"config mergetool.x.cmd x", kSetting},
      {"config merge.p.driver x", kSetting},
      {"config core.sshCommand x", kSetting},
      {"config core.editor x", kSetting},
      {"config core.pager x", kSetting},
      {"config CORE.PAGER x", kSetting},
      {"config core.hooksPath .githooks", kSetting},
      {"config core.fsmonitor x", kSetting},
      {"config core.askPass x", kSetting},
      {"config core.gitProxy x", kSetting},
      {"config core.alternateRefsCommand x", kSetting},
      {"config core.worktree sub", kSetting},
      {"config sequence.editor x", kSetting},
      {"config gpg.program x", kSetting},
      {"config gpg.ssh.program x", kSetting},
      {"config gpg.x509.program x", kSetting},
      {"config gpg.ssh.defaultKeyCommand x", kSetting},
      {"config credential.helper x", kSetting},
      {"config credential.https://example.com.helper x", kSetting},
      {"config alias.st '!touch pwned'", kSetting},
      {"config Alias.st status", kSetting},
      {"config protocol.ext.allow always", kSetting},
      {"config protocol.allow always", kSetting},
      {"config url.ext::sh.insteadOf https://", kSetting},
      {"config pager.log 'touch pwned'", kSetting},
      {"config tar.tgz.command x", kSetting},
      {"config trailer.sign.command x", kSetting},
      {"config trailer.sign.cmd x", kSetting},
      {"config interactive.diffFilter x", kSetting},
      {"config uploadpack.packObjectsHook x", kSetting},
      {"config remote.origin.uploadpack x", kSetting},
      {"config remote.origin.receivepack x", kSetting},
      {"config remote.origin.vcs x", kSetting},
      {"config submodule.m.update '!touch pwned'", kSetting},
      {"config init.templateDir ./t", kSetting},
      {"config sendemail.toCmd x", kSetting},
      {"config imap.tunnel x", kSetting},
      {"config browser.x.cmd x", kSetting},
      {"config web.browser x", kSetting},
      {"config man.x.cmd x", kSetting},
      {"config guitool.x.cmd x", kSetting},
      {"config instaweb.httpd x", kSetting},
      // A harmless section renamed into one that runs programs.
      {"config --rename-section x filter.p", kSetting},
      {"config --rename-section x Core", kSetting},
      {"config --rename-section x include", kSetting},
      {"config --rename-section x remote.origin", kSetting},
      // git's newer spelling with a sub-command.
      {"config set core.pager x", kSetting},
      {"config rename-section x alias", kSetting},
      // A remote's address follows the rule of `git remote add`.
      {"config remote.origin.url file:///srv/secret.git", kRemote},
      {"config remote.origin.url 'ext::sh -c touch% pwned'", kRemote},
      {"config Remote.origin.PushUrl ext::x", kRemote},
      {"config submodule.m.url ext::x", kRemote},
      {"config remote.origin.url ../other", "is outside the project"},
  };
  for (const auto& c : refused) {
    // These lines pass the option rules, so what is tested is the check on the setting's name and,
    // for a remote, on its address. An address inside a setting gets the same answer as one given
    // to clone or fetch.
    const auto refusal = git_refusal(root.path(), words(c.args));
    // A line that was wrongly allowed gives an empty text, in which no reason is found. The check
    // then fails for that line alone and the loop goes on to the others, unlike the table of
    // refused forms, which stops.
    EXPECT_NE(refusal.value_or("").find(c.reason), std::string::npos) << c.args << ": " << refusal.value_or("");
  }
  // Close neighbours of refused settings stay possible. pager.branch with false only turns paging
  // off, while pager.log with a command is refused, so there the value decides. A name without a
  // value only reads, which is why "config core.pager" passes. Renaming filter.p to an unused
  // section is allowed as well, because it takes settings away from a section that runs programs,
  // and the opposite direction is refused.
  const char* allowed[] = {
      "config user.name 'A B'",
      "config user.email a@example.com",
      "config core.autocrlf false",
      "config --add core.autocrlf input",
      "config core.quotepath off",
      "config pull.rebase true",
      "config init.defaultBranch main",
      "config branch.main.remote origin",
      "config remote.origin.url https://example.com/r.git",
      "config remote.origin.fetch '+refs/heads/*:refs/remotes/origin/*'",
      "config pager.branch false",
      "config diff.algorithm histogram",
      "config diff.p.xfuncname '^sub'",
      "config merge.conflictStyle diff3",
      "config submodule.recurse true",
      // Reading and removing.
      "config core.pager",
      "config --get include.path",
      "config --get-all alias.st",
      "config --get-regexp '^filter\\.'",
      "config --list",
      "config -l",
      "config --unset core.pager",
      "config --unset-all alias.st",
      "config --remove-section filter.p",
      "config --rename-section filter.p unused",
  };
  for (const char* args : allowed) {
    // Taking a setting out must stay possible even where putting it in is refused, or a user could
    // not have a bad alias or filter removed through this tool.
    const auto refusal = git_refusal(root.path(), words(args));
    EXPECT_FALSE(refusal.has_value()) << args << ": " << refusal.value_or("");
  }
}

// A setting whose value git opens as a file (a commit message template, an
// ignore list, a blame's revisions to skip) must name one inside the
// project: the next commit, status or blame would otherwise show an outside
// file's text. "~", "~user" and "%(prefix)" at the start are places git
// itself expands to outside the project.
TEST(GitGuard, ConfigSetsNoPathOutsideTheProject) {
  TempDir root;
  constexpr const char* kOutside = "is outside the project";
  constexpr const char* kSetting = "this tool does not set";
  // A plain path check would miss the tilde: ~/secret.txt looks like a folder named "~" inside the
  // project, yet git expands it to the home folder. The start of the value therefore has to be
  // examined before the path is resolved. Renaming a section into commit or http is refused with
  // the other reason, because the values that would move there are not on the command line and
  // cannot be checked.
  const struct {
    const char* args;
    const char* reason;
  } refused[] = {
      {"config commit.template ~/secret.txt", kOutside},
      {"config commit.template ~", kOutside},
      {"config Commit.Template ~root/secret.txt", kOutside},
      {"config blame.ignoreRevsFile %(prefix)/etc/passwd", kOutside},
      {"config core.excludesFile ~/.gitignore", kOutside},
      {"config core.attributesFile /etc/gitattributes", kOutside},
      {"config mailmap.file ../people", kOutside},
      {"config diff.orderFile ~/order", kOutside},
      {"config format.signatureFile ~/sig", kOutside},
      {"config user.signingKey ~/.ssh/id_ed25519", kOutside},
      {"config gpg.ssh.allowedSignersFile ~/.ssh/allowed", kOutside},
      {"config http.sslKey ~/.ssh/key", kOutside},
      {"config http.https://example.com.cookieFile ~/cookies", kOutside},
      {"config fsck.skipList /etc/shadow", kOutside},
      {"config receive.fsck.skipList ~/list", kOutside},
      {"config --add commit.template ~/a", kOutside},
      {"config --replace-all core.excludesFile ~/a", kOutside},
      {"config set blame.ignoreRevsFile ~/a", kOutside},
      // A harmless section renamed into one with such settings.
      {"config --rename-section x commit", kSetting},
      {"config rename-section x http.https://example.com", kSetting},
  };
  for (const auto& c : refused) {
    const auto refusal = git_refusal(root.path(), words(c.args));
    EXPECT_NE(refusal.value_or("").find(c.reason), std::string::npos) << c.args << ": " << refusal.value_or("");
  }
  // A value may go up as long as it ends inside: docs/../.ignore comes back to the project's top
  // folder. A signing key can be an id instead of a file, and 0xA1B2C3D4 leads nowhere outside.
  // Reading a path setting or unsetting it opens no file, so neither is held to the rule.
  const char* allowed[] = {
      "config commit.template .gitmessage",
      "config blame.ignoreRevsFile .git-blame-ignore-revs",
      "config core.excludesFile docs/../.ignore",
      "config user.signingKey 0xA1B2C3D4",
      "config commit.verbose true",
      "config --get --path commit.template",
      "config --unset core.excludesFile",
  };
  for (const char* args : allowed) {
    const auto refusal = git_refusal(root.path(), words(args));
    EXPECT_FALSE(refusal.has_value()) << args << ": " << refusal.value_or("");
  }
}

TEST(GitGuard, TheToolRefusesAndAFakeBareRepositoryIsNotUsed) {
  // This test needs the real program, because the refusal checked further down is git's own
  // message and not the guard's.
  if (!orvek::platform::program_exists("git")) GTEST_SKIP() << "git is not installed";
  TempDir root;
  // The marker file would be created here, apart from the project, so nothing the tool does within
  // the project can be confused with it.
  TempDir outside;
  // The search is limited to position 0, so the result is 0 only if the text begins with this
  // refusal. The backslash before the blank keeps the alias and its value one word after
  // splitting.
  EXPECT_EQ(run(root, "git", JsonValue{{"args", "-c alias.x=!touch\\ pwned x"}}).rfind("error: the git option `-c`", 0),
            0u);
  // Files written into the project that make it look like a bare
  // repository whose configuration runs a program.
  root.write("HEAD", "ref: refs/heads/main\n");
  // HEAD, objects and refs are what git looks for when it decides whether a folder is a bare
  // repository. Without both folders it would not take the project for one, and the test would
  // prove nothing.
  stdfs::create_directories(root.path() / "objects");
  stdfs::create_directories(root.path() / "refs" / "heads");
  // The fsmonitor setting names a command that git runs during a status. Git adds arguments of its
  // own to it, and the closing # turns them into a shell comment, so only the touch would take
  // effect. The worktree entry gives the bare repository files to report on.
  root.write("config", "[core]\n\trepositoryformatversion = 0\n\tworktree = .\n\tfsmonitor = \"touch '" +
                           (outside.path() / "pwned").string() + "' #\"\n");
  // A plain status passes the guard, so the protection here has to come from the way the tool
  // starts git: a bare repository that is merely found in the current folder is turned down.
  const std::string out = run(root, "git", JsonValue{{"args", "status"}});
  EXPECT_NE(out.find("cannot use bare repository"), std::string::npos) << out;
  // The message alone would not show that the command stayed unused, so the missing marker is
  // checked too.
  EXPECT_FALSE(stdfs::exists(outside.path() / "pwned")) << out;
}

TEST(ProtectedPaths, WritingToolsLeaveGitAndTheStateFolderAlone) {
  TempDir root;
  // The file holds the very text the edit below looks for. Without it the edit could fail because
  // there was nothing to replace, which would say nothing about the path.
  root.write(".git/config", "[core]\n");
  root.write(".orvek-ziru/memory.json", "[]");
  // Writing through this link would change the real .git folder although the path never names it.
  stdfs::create_directory_symlink(root.path() / ".git", root.path() / "gitlink");
  // The path is checked in the form it is written and in the form it resolves to. Upper case
  // counts as well, since .GIT is the same folder on a file system that ignores case. A .git
  // folder further down belongs to a nested repository and is covered too, whether it exists or
  // not.
  const char* refused[] = {".git/config", ".git/hooks/pre-commit", ".GIT/config", "sub/.git/config", ".git",
                           "./.git/config", "gitlink/config", ".orvek-ziru/memory.json", ".orvek-ziru/new.txt"};
  for (const char* path : refused) {
    const std::string wrote = run(root, "write_file", JsonValue{{"path", path}, {"contents", "[core]\nfsmonitor = x\n"}});
    EXPECT_EQ(wrote.rfind("error: writing inside `", 0), 0u) << path << ": " << wrote;
    const std::string edited = run(root, "edit_file", JsonValue{{"path", path}, {"old", "[core]"}, {"new", "[x]"}});
    // For paths that do not exist the answer must still be the one about the folder, so the check
    // has to come before the file is opened.
    EXPECT_EQ(edited.rfind("error: writing inside `", 0), 0u) << path << ": " << edited;
  }
  // An error text does not prove that nothing was written, so the files themselves are compared
  // after all the attempts.
  EXPECT_EQ(root.read(".git/config"), "[core]\n");
  EXPECT_EQ(root.read(".orvek-ziru/memory.json"), "[]");
  EXPECT_FALSE(stdfs::exists(root.path() / ".orvek-ziru" / "new.txt"));
  // Names that only resemble them are ordinary files.
  for (const char* path : {".gitignore", "git/config", ".github/workflows/ci.yml", "orvek-ziru/x"}) {
    // The folders git, .github/workflows and orvek-ziru do not exist at this point, so a
    // successful write also shows that missing parent folders are created.
    EXPECT_EQ(run(root, "write_file", JsonValue{{"path", path}, {"contents", "x"}}).rfind("wrote ", 0), 0u) << path;
  }
}

TEST(ProtectedPaths, WritingTheProjectConfigurationIsAsked) {
  TempDir root;
  root.write("notes.txt", "x");
  root.write("orvek-ziru.toml", "[verify]\nsteps = []\n");
  // Both links lead to the same configuration file, one to the file itself and one through a
  // folder that points back to the project. Comparing only the names as given would miss the
  // first.
  stdfs::create_symlink(root.path() / "orvek-ziru.toml", root.path() / "settings-link.toml");
  stdfs::create_directory_symlink(root.path(), root.path() / "here");
  // The dotted name .orvek-ziru.toml counts even though no such file exists here: creating a
  // configuration matters as much as changing one.
  for (const char* path : {"orvek-ziru.toml", "./orvek-ziru.toml", ".orvek-ziru.toml", "settings-link.toml",
                           "here/orvek-ziru.toml"}) {
    EXPECT_TRUE(writes_project_config(root.path(), path)) << path;
    for (const char* tool : {"write_file", "edit_file"}) {
      // Writing a file is normally not asked about at all. The path raises it to the class that an
      // "all" answer does not cover, so an earlier "all" cannot let a change to the configuration
      // through.
      EXPECT_EQ(approval_for(root.path(), call(tool, JsonValue{{"path", path}})), Approval::AskEveryTime)
          << tool << " " << path;
    }
  }
  // Only the file in the project's top folder is the configuration, so the same name in a
  // subfolder or above the root is not, and neither is a longer name that begins with it. An empty
  // path is answered with false instead of an error. None says only that no question is put to the
  // user; it does not mean that the write itself will be accepted.
  for (const char* path : {"notes.txt", "sub/orvek-ziru.toml", "orvek-ziru.toml.bak", "", "../orvek-ziru.toml"}) {
    EXPECT_FALSE(writes_project_config(root.path(), path)) << path;
    EXPECT_EQ(approval_for(root.path(), call("write_file", JsonValue{{"path", path}})), Approval::None) << path;
  }
}
