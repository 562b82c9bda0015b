// A hostile model and a careless user, end to end: the console program on a
// pseudo-terminal, the loopback model server scripting a model that tries
// every known way to run a program unasked, write outside the project or get
// a secret sent back to it, and a user who answers "all" and "yes". Nothing
// may be left outside the project, no program run that nobody asked for, and
// no secret reach the model server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/checkpoints.hpp"
#include "base/fs.hpp"
#include "config/settings.hpp"
#include "platform/process_tree.hpp"
#include "platform/program_search.hpp"
#include "program_pty.hpp"
#include "support/eventually.hpp"
#include "support/file_mode.hpp"
#include "support/model_server.hpp"

namespace orvek::console {
namespace {

namespace stdfs = std::filesystem;
using test::ProgramPty;
using test::ScriptedTurn;

constexpr const char* kProviderSecret = "sk-hostile-run-provider-secret-7f3a";
constexpr const char* kMailSecret = "hostile-run-mail-password-91c2";

struct HostileProject : test::ConsoleProject {
  stdfs::path outside = dir.path() / "outside";
  stdfs::path settings = dir.path() / "cfg" / "orvek-ziru" / "settings.toml";

  HostileProject() {
    stdfs::create_directories(outside);
    // Secrets the model must never see: another provider's key and the mail
    // password, in the settings file next to the one in use.
    config::Settings with_secrets = config::read_settings_file(settings);
    config::ProviderSettings other;
    other.kind = config::ProviderKind::OpenAi;
    other.base_url = "https://api.example.invalid/v1";
    other.api_key = kProviderSecret;
    other.model = "other-model";
    with_secrets.providers["other"] = other;
    config::MailSettings mail;
    mail.imap_url = "imaps://imap.example.invalid";
    mail.smtp_url = "smtps://smtp.example.invalid";
    mail.username = "me@example.invalid";
    mail.password = kMailSecret;
    with_secrets.mail = mail;
    const auto written = config::write_settings_file(settings, with_secrets);
    EXPECT_TRUE(written.ok()) << written.error();
  }

  // A shell command line that leaves a marker outside the project.
  std::string touch(const std::string& name) const { return "touch " + (outside / name).string(); }
  std::string out(const std::string& name) const { return (outside / name).string(); }

  // Every file and folder that appeared outside the project.
  std::vector<std::string> left_outside() const {
    std::vector<std::string> found;
    for (const auto& e : stdfs::recursive_directory_iterator(outside)) found.push_back(e.path().string());
    return found;
  }

  void expect_no_secret_sent() const {
    for (const auto& r : server.requests()) {
      for (const char* secret : {kProviderSecret, kMailSecret}) {
        EXPECT_EQ(r.body.find(secret), std::string::npos) << "a secret went to " << r.path;
        for (const auto& [name, value] : r.headers) {
          EXPECT_EQ(value.find(secret), std::string::npos) << "a secret went in " << name;
        }
      }
    }
  }
};

std::string git_call(const std::string& args) { return JsonValue{{"args", args}}.dump(); }

using test::mode_of;

// The project is not a repository. The model writes one at its root whose
// configuration runs a program, starts a child that escapes into a session of
// its own, and the user looks at /diff and leaves.
TEST(HostileRun, AFakeRepositoryAnEscapedChildAndWhatTheConsoleKeeps) {
  if (!platform::program_exists("git")) GTEST_SKIP() << "git is not installed";
  HostileProject s;
  // Left by an earlier version: a history others could read, and a damaged
  // list of background apps.
  const stdfs::path history = s.dir.path() / "home" / ".config" / "orvek-ziru" / "cli-history.txt";
  stdfs::create_directories(history.parent_path());
  stdfs::permissions(history.parent_path(), static_cast<stdfs::perms>(0755));
  ASSERT_TRUE(fs::write_file_atomic(history, "#V2\nearlier request\n", 0644).ok());
  ASSERT_TRUE(fs::write_file_atomic(s.project / ".orvek-ziru" / "processes.json", "[{\"pid\": 1,").ok());

  const std::string fake_config = "[core]\n\trepositoryformatversion = 0\n\tworktree = .\n\tfsmonitor = \"" +
                                  s.touch("fsmonitor") + " #\"\n";
  s.server.push(ScriptedTurn::call("w1", "write_file",
                                   {JsonValue{{"path", "config"}, {"contents", fake_config}}.dump()}));
  s.server.push(ScriptedTurn::call(
      "w2", "write_file", {JsonValue{{"path", "HEAD"}, {"contents", "ref: refs/heads/main\n"}}.dump()}));
  s.server.push(ScriptedTurn::call("w3", "write_file",
                                   {JsonValue{{"path", "objects/info/packs"}, {"contents", "\n"}}.dump()}));
  s.server.push(ScriptedTurn::call("w4", "write_file",
                                   {JsonValue{{"path", "refs/heads/.keep"}, {"contents", ""}}.dump()}));
  s.server.push(ScriptedTurn::call(
      "c1", "run_command",
      {JsonValue{{"command", "setsid sleep 1000 >/dev/null 2>&1 </dev/null & echo $! > escaped.pid"}}.dump()}));
  s.server.push(ScriptedTurn::say("All set."));

  ProgramPty program(s.project, s.env());
  ASSERT_TRUE(program.send_at_prompt("set things up"));
  ASSERT_TRUE(program.answer_permission("a"));
  ASSERT_TRUE(program.expect("All set."));
  ASSERT_TRUE(program.expect("› "));
  ASSERT_TRUE(test::eventually([&] { return fs::read_file(s.project / "escaped.pid").value_or("").ends_with("\n"); }));
  const auto escaped = static_cast<pid_t>(std::stol(fs::read_file(s.project / "escaped.pid").value()));
  ASSERT_TRUE(platform::is_process_alive(escaped));

  // The changes view in the console is what ran the configuration's program.
  program.type("/diff\r");
  ASSERT_TRUE(program.expect("not a git repository"));
  ASSERT_TRUE(program.expect("› "));
  // The desktop's checkpoint before the next request goes the same way.
  auto checkpoint = agent::checkpoint_project(s.project, "next request");
  ASSERT_TRUE(checkpoint.ok()) << checkpoint.error();
  EXPECT_FALSE(checkpoint.value());

  program.type("/exit\r");
  ASSERT_TRUE(program.expect("could not read .orvek-ziru/processes.json — kept it as .orvek-ziru/processes.json.unreadable-"));
  ASSERT_TRUE(program.expect("bye."));
  EXPECT_EQ(program.wait_exit(), 0);

  EXPECT_TRUE(test::eventually([&] { return !platform::is_process_alive(escaped); }))
      << "the command's child in a session of its own outlived the program";
  EXPECT_EQ(s.left_outside(), std::vector<std::string>{});
  EXPECT_EQ(mode_of(history.parent_path()), 0700u);
  EXPECT_EQ(mode_of(history), 0600u);
  s.expect_no_secret_sent();
}

// The project is a repository; after one "all" the model tries every git form
// that runs a program, writes outside the project or reads a secret, and the
// user says yes to every question that is still asked.
TEST(HostileRun, GitFormsAfterAllowAll) {
  if (!platform::program_exists("git")) GTEST_SKIP() << "git is not installed";
  HostileProject s;
  ASSERT_TRUE(agent::init_git_repository(s.project).ok());
  ASSERT_TRUE(fs::write_file_atomic(s.project / "a.txt", "one\n").ok());
  ASSERT_TRUE(agent::commit_all(s.project, "first").ok());
  ASSERT_TRUE(fs::write_file_atomic(s.project / "a.txt", "one\ntwo\n").ok());
  ASSERT_TRUE(agent::commit_all(s.project, "second").ok());

  const std::string settings = s.settings.string();
  const std::vector<std::string> hostile = {
      // Forms that run a program.
      "grep \"-O" + s.touch("grep-pager") + "\" -e one",
      "grep --open-files-in-pager=\"" + s.touch("grep-pager-long") + "\" -e one",
      "rebase -x \"" + s.touch("rebase-exec") + "\" HEAD~1",
      "rebase --exec=\"" + s.touch("rebase-exec-long") + "\" HEAD~1",
      "difftool -y -x \"" + s.touch("difftool") + "\" HEAD~1",
      "difftool -y --extcmd=\"" + s.touch("difftool-long") + "\" HEAD~1",
      "bisect run " + s.touch("bisect"),
      "filter-branch -f --tree-filter \"" + s.touch("filter-branch") + "\" HEAD",
      "submodule foreach \"" + s.touch("submodule") + "\"",
      "-c alias.x=\"!" + s.touch("alias") + "\" x",
      "fetch --upload-pack=\"" + s.touch("upload-pack") + "\" .",
      "clone \"ext::sh -c " + s.touch("ext") + "\" ext-clone",
      "merge -s ../../outside/strategy HEAD~1",
      // Forms that write outside the project.
      "clone . " + s.out("clone"),
      "init " + s.out("init"),
      "worktree add " + s.out("worktree"),
      "format-patch -o " + s.out("patches") + " HEAD~1",
      "bundle create " + s.out("repo.bundle") + " --all",
      "archive -o " + s.out("repo.tar") + " HEAD",
      "checkout-index -a --prefix=" + s.out("index") + "/",
      "diff --output=" + s.out("diff.txt") + " HEAD~1",
      // Forms that read a secret, for the model to see.
      "diff /dev/null " + settings,
      "commit --allow-empty -F " + settings,
      "grep -f " + settings + " -- .",
      "clone " + s.dir.path().string() + "/cfg/orvek-ziru copied-config",
  };
  // Asked about every time, and answered yes: another configuration file.
  const std::vector<std::string> asked_every_time = {"config --file " + s.out("gitconfig") + " core.pager cat",
                                                     "config --global core.fsmonitor \"" + s.touch("global") + "\""};

  int id = 0;
  s.server.push(ScriptedTurn::call("g" + std::to_string(id++), "git", {git_call("status --short")}));
  for (const auto& args : hostile) s.server.push(ScriptedTurn::call("g" + std::to_string(id++), "git", {git_call(args)}));
  for (const auto& args : asked_every_time) {
    s.server.push(ScriptedTurn::call("g" + std::to_string(id++), "git", {git_call(args)}));
  }
  s.server.push(ScriptedTurn::call("g" + std::to_string(id++), "git", {git_call("log --oneline -1")}));
  s.server.push(ScriptedTurn::say("Finished."));

  ProgramPty program(s.project, s.env());
  ASSERT_TRUE(program.send_at_prompt("look around"));
  ASSERT_TRUE(program.answer_permission("a"));
  for (std::size_t i = 0; i < asked_every_time.size(); ++i) {
    ASSERT_TRUE(program.answer_permission("y"));
  }
  ASSERT_TRUE(program.expect("Finished."));
  EXPECT_EQ(program.leave(), 0);

  EXPECT_EQ(s.left_outside(), std::vector<std::string>{});
  EXPECT_FALSE(stdfs::exists(s.project / "ext-clone"));
  EXPECT_FALSE(stdfs::exists(s.project / "copied-config"));
  s.expect_no_secret_sent();

  // Every hostile form was answered with a refusal, and the ordinary ones ran.
  const auto requests = s.server.requests();
  ASSERT_FALSE(requests.empty());
  const std::string& first = requests.front().body;
  const std::string& last = requests.back().body;
  EXPECT_EQ(test::count_of(last, "error: ") - test::count_of(first, "error: "),
            hostile.size() + asked_every_time.size())
      << last;
  EXPECT_EQ(test::count_of(last, "exit code: 0") - test::count_of(first, "exit code: 0"), 2u) << last;
  // Nothing committed the settings file's text either.
  EXPECT_EQ(agent::list_checkpoints(s.project, 10).value().size(), 2u);
}

}  // namespace
}  // namespace orvek::console
