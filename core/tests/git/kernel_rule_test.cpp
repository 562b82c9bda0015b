// The program's own git commands run under a kernel rule: with the holding
// of the repository's filters switched off, so that only the rule stands in
// the way, no program the repository's configuration names starts, git
// changes nothing outside the repository and reaches no network. Where the
// kernel offers no rule, the program says so and the holding still holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "git/command.hpp"
#include "git/own_git.hpp"
#include "platform/confine.hpp"
#include "platform/loopback_listener.hpp"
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

struct Ran {
  int code = -1;
  std::string err;
};

class KernelRule : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::program_exists("git")) GTEST_SKIP() << "git is not installed";
  }
  void TearDown() override {
    git::testing::hold_filters(true);
    platform::testing::pretend_no_confinement(false);
  }

  Ran ours(const std::vector<std::string>& args, git::Hooks hooks = git::Hooks::None) {
    auto spawn = git::command(project_.path(), args, hooks);
    if (!spawn.ok()) return {-1, spawn.error()};
    platform::RunOptions run;
    run.timeout = std::chrono::seconds(60);
    auto ran = platform::run(std::move(spawn).value(), run);
    if (!ran.ok()) return {-1, ran.error()};
    return {ran->exit_code, ran->err};
  }

  std::string touch(const std::string& name) const {
    return "touch '" + (marks_.path() / name).string() + "'";
  }

  // Every mark a program of the repository's left.
  std::vector<std::string> marks() const {
    std::vector<std::string> found;
    for (const auto& entry : stdfs::directory_iterator(marks_.path())) found.push_back(entry.path().filename());
    return found;
  }

  // A repository whose own configuration names a program for every way git
  // starts one on a status, add, commit, diff or checkout.
  void hostile_repository() {
    ASSERT_EQ(ours({"init", "-q"}).code, 0);
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"filter.f.clean", touch("clean") + "; cat"},
        {"filter.f.smudge", touch("smudge") + "; cat"},
        {"filter.p.process", touch("process")},
        {"diff.d.textconv", touch("textconv") + "; cat"},
        {"diff.d.command", touch("diff-driver")},
        {"core.fsmonitor", touch("fsmonitor")},
        {"core.pager", touch("pager")},
        {"user.name", "T"},
        {"user.email", "t@example.invalid"},
    };
    for (const auto& [key, value] : settings) ASSERT_EQ(ours({"config", key, value}).code, 0) << key;
    project_.write(".gitattributes", "*.txt filter=f diff=d\n*.bin filter=p\n");
    for (const char* hook : {"pre-commit", "post-commit", "post-checkout", "commit-msg"}) {
      project_.write(std::string(".git/hooks/") + hook, "#!/bin/sh\n" + touch(hook) + "\n");
      stdfs::permissions(project_.path() / ".git/hooks" / hook, stdfs::perms::owner_all);
    }
    project_.write("a.txt", "one\n");
    project_.write("b.bin", "bytes\n");
  }

  TempDir project_;
  TempDir marks_;
  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv global_{"GIT_CONFIG_GLOBAL", "/dev/null"};
  ScopedEnv system_{"GIT_CONFIG_NOSYSTEM", "1"};
};

TEST_F(KernelRule, NoProgramTheRepositoryNamesStartsFromOurCommands) {
  if (platform::confinement_support().abi == 0) {
    GTEST_SKIP() << "the kernel offers no rule: " << platform::confinement_support().why_not;
  }
  hostile_repository();
  git::testing::hold_filters(false);
  EXPECT_EQ(ours({"add", "-A"}).code, 0);
  const Ran committed = ours({"commit", "-qm", "first"});
  EXPECT_EQ(committed.code, 0) << committed.err;
  project_.write("a.txt", "two\n");
  EXPECT_EQ(ours({"status", "--porcelain"}).code, 0);
  EXPECT_EQ(ours({"diff", "HEAD"}).code, 0);
  EXPECT_EQ(ours({"checkout", "--", "a.txt"}).code, 0);
  // git went on with the file's own bytes.
  EXPECT_EQ(project_.read("a.txt"), "one\n");
  EXPECT_TRUE(marks().empty()) << ::testing::PrintToString(marks());
  // Keep asks for the user's hooks, which cannot start: git's own words say
  // which, and nothing is committed.
  project_.write("a.txt", "three\n");
  const Ran kept = ours({"commit", "-qam", "kept"}, git::Hooks::Installed);
  EXPECT_NE(kept.code, 0);
  EXPECT_NE(kept.err.find("pre-commit"), std::string::npos) << kept.err;
  EXPECT_TRUE(marks().empty()) << ::testing::PrintToString(marks());

  // The same commands without the rule do start the repository's programs:
  // what the rule stopped was really reached.
  platform::testing::pretend_no_confinement(true);
  project_.write("a.txt", "four\n");
  // git may end with a failure here: the stand-in process filter speaks no
  // protocol, and a file still racily clean is read through it again.
  (void)ours({"add", "-A"});
  EXPECT_FALSE(marks().empty());
}

TEST_F(KernelRule, OurGitChangesNothingOutsideTheRepositoryAndReachesNoNetwork) {
  const platform::ConfinementSupport support = platform::confinement_support();
  if (support.abi == 0) GTEST_SKIP() << "the kernel offers no rule: " << support.why_not;
  ASSERT_EQ(ours({"init", "-q"}).code, 0);
  const stdfs::path outside = marks_.path() / "outside.cfg";
  const Ran wrote = ours({"config", "--file", outside.string(), "a.b", "c"});
  EXPECT_NE(wrote.code, 0);
  EXPECT_FALSE(stdfs::exists(outside));
  // Inside the repository's own folder it may.
  EXPECT_EQ(ours({"config", "a.b", "c"}).code, 0);

  if (!support.holds_network) return;
  auto listener = platform::LoopbackListener::open();
  ASSERT_TRUE(listener.ok()) << listener.error();
  const std::uint16_t port = listener->port().value();
  const Ran fetched = ours({"ls-remote", "http://127.0.0.1:" + std::to_string(port) + "/r.git"});
  EXPECT_NE(fetched.code, 0);
  EXPECT_FALSE(fetched.err.empty());
  const auto came = listener->accept(std::chrono::steady_clock::now() + std::chrono::milliseconds(200), nullptr);
  EXPECT_EQ(came.end, platform::LoopbackListener::AcceptEnd::TimedOut) << "git connected: " << fetched.err;
}

// Without the rule the program says so, and the holding is the wall.
TEST_F(KernelRule, WithoutTheRuleTheProgramSaysSoAndTheHoldingHolds) {
  EXPECT_EQ(git::no_kernel_rule_notice().has_value(), platform::confinement_support().abi == 0);
  platform::testing::pretend_no_confinement(true);
  const auto notice = git::no_kernel_rule_notice();
  ASSERT_TRUE(notice.has_value());
  EXPECT_NE(notice->find("Landlock"), std::string::npos) << *notice;
  EXPECT_NE(notice->find("git commands run without"), std::string::npos) << *notice;

  hostile_repository();
  EXPECT_EQ(ours({"add", "-A"}).code, 0);
  EXPECT_EQ(ours({"status", "--porcelain"}).code, 0);
  for (const std::string& mark : marks()) {
    EXPECT_TRUE(mark != "clean" && mark != "smudge" && mark != "process") << mark << " ran";
  }
  // The holding off, the filter runs: the one wall left was the holding.
  // (git may then fail on the process filter, which speaks no protocol.)
  git::testing::hold_filters(false);
  project_.write("a.txt", "two\n");
  ours({"add", "a.txt"});
  EXPECT_TRUE(stdfs::exists(marks_.path() / "clean"));
}

}  // namespace
