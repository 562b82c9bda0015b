/*
 * Runs short shell scripts under a confinement rule and checks what they managed to do, by exit
 * status, by output and by what is on disk afterwards. bash_only builds the rule, run_confined
 * passes it to the process runner together with a script, and the fixture supplies a temporary
 * folder and skips its tests where the kernel offers no confinement. The last two tests do without
 * the fixture: one pretends that support is missing, the other only looks up the loader of a
 * program.
 */
#include "platform/confine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/loopback_listener.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "support/temp_dir.hpp"

namespace p = orvek::platform;
namespace stdfs = std::filesystem;

namespace {

// Links are resolved, so rules and scripts name the real file. canonical throws if it does not
// exist.
stdfs::path program(const std::string& name) { return stdfs::canonical(p::find_program(name).value()); }

// A rule that lets bash run (and nothing else start) and change only `inside`.
p::Confinement bash_only(const stdfs::path& inside) {
  p::Confinement rule;
  const stdfs::path bash = program("bash");
  rule.may_execute = {bash};
  // A dynamically linked bash is started through its loader, which the kernel has to execute as
  // well, so naming bash alone would not be enough. Where there is no loader to name, the list
  // holds just bash.
  if (auto loader = p::program_interpreter(bash)) rule.may_execute.push_back(*loader);
  rule.may_change = {inside};
  rule.may_write = {"/dev/null"};
  return rule;
}

// A failed start is recorded and gives a default RunOutput, so the caller still goes on to its own
// checks. ASSERT cannot be used here because it needs a function that returns void.
p::RunOutput run_confined(const std::string& script, const p::Confinement& rule) {
  p::SpawnOptions o;
  o.program = "bash";
  o.args = {"-c", script};
  o.confine = rule;
  p::RunOptions limits;
  limits.timeout = std::chrono::seconds(60);
  auto ran = p::run(std::move(o), limits);
  EXPECT_TRUE(ran.ok()) << ran.error();
  return ran.ok() ? ran.value() : p::RunOutput{};
}

class Confined : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running at all.
    if (p::confinement_support().abi <= 0) GTEST_SKIP() << p::confinement_support().why_not;
  }
  orvek::test::TempDir dir_;
};

}  // namespace

TEST_F(Confined, ChangesOnlyBeneathItsFoldersAndStartsOnlyItsPrograms) {
  stdfs::create_directories(dir_ / "inside/sub");
  stdfs::create_directories(dir_ / "outside");
  dir_.write("outside/kept.txt", "mine");
  dir_.write("inside/old.txt", "old");
  const p::Confinement rule = bash_only(dir_ / "inside");
  struct Case {
    const char* what;
    std::string script;
    bool allowed;
  };
  const std::string in = (dir_ / "inside").string();
  const std::string out = (dir_ / "outside").string();
  const std::vector<Case> cases = {
      {"write a new file inside", "echo hi > '" + in + "/sub/new.txt'", true},
      {"overwrite a file inside", "echo new > '" + in + "/old.txt'", true},
      {"write to the null device", "echo gone > /dev/null", true},
      {"write a new file outside", "echo hi > '" + out + "/new.txt'", false},
      {"overwrite a file outside", "echo theirs > '" + out + "/kept.txt'", false},
      {"truncate a file outside", ": > '" + out + "/kept.txt'", false},
      {"start a program not named", "'" + program("true").string() + "'", false},
      {"start a shell not named", "'" + program("sh").string() + "' -c 'exit 0'", false},
  };
  for (const Case& c : cases) {
    const p::RunOutput ran = run_confined(c.script, rule);
    // A refused redirection or start makes bash exit with a non-zero status, so one comparison
    // covers both the allowed and the forbidden cases.
    EXPECT_EQ(ran.exit_code == 0, c.allowed) << c.what << ": " << ran.err;
  }
  EXPECT_TRUE(stdfs::exists(dir_ / "inside/sub/new.txt"));
  // Opening with > truncates before anything is written, so a file that was merely opened would
  // already be empty here.
  EXPECT_EQ(dir_.read("outside/kept.txt"), "mine");
  EXPECT_FALSE(stdfs::exists(dir_ / "outside/new.txt"));
}

TEST_F(Confined, ReadsAreLeftAlone) {
  dir_.write("outside/notes.txt", "readable");
  // read and echo are built into bash; cat would be a second program, which the rule refuses. The
  // file has no final newline, so read fills the variable but reports failure, which is why the
  // output is checked and not the exit status.
  const p::RunOutput ran = run_confined("read -r line < '" + (dir_ / "outside/notes.txt").string() + "'; echo $line",
                                        bash_only(dir_ / "inside"));
  EXPECT_EQ(ran.out, "readable\n") << ran.err;
}

TEST_F(Confined, ReachesNoLoopbackListener) {
  if (!p::confinement_support().holds_network) GTEST_SKIP() << "this kernel's rule does not hold the network";
  auto listener = p::LoopbackListener::open();
  ASSERT_TRUE(listener.ok()) << listener.error();
  const auto port = listener->port();
  ASSERT_TRUE(port.ok());
  // bash opens /dev/tcp paths itself, so connecting needs no further program. The listener stays
  // in scope to the end, keeping the port open for both attempts.
  const std::string connect = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port.value());
  // The same connection unconfined succeeds, so a refusal is the rule's.
  p::SpawnOptions free;
  free.program = "bash";
  free.args = {"-c", connect};
  auto unconfined = p::run(free);
  ASSERT_TRUE(unconfined.ok());
  ASSERT_EQ(unconfined->exit_code, 0) << unconfined->err;
  const p::RunOutput confined = run_confined(connect, bash_only(dir_ / "inside"));
  EXPECT_NE(confined.exit_code, 0);
  // The text tells a refusal by the rule from a port where nobody listens, which would say that
  // the connection was refused.
  EXPECT_NE(confined.err.find("Permission denied"), std::string::npos) << confined.err;
}

TEST_F(Confined, TheRuleHoldsForWhatTheProgramStarts) {
  // bash may start bash again, but the second one is under the same rule.
  const std::string out = (dir_ / "outside").string();
  stdfs::create_directories(out);
  const std::string bash = program("bash").string();
  // The echo stands outside the inner quotes, so the outer bash prints the status of the inner
  // one. A status of 1 means the inner bash ran and its redirection failed; had it been kept from
  // starting, the status would be 126.
  const p::RunOutput ran =
      run_confined("'" + bash + "' -c \"echo x > '" + out + "/f'\"; echo inner=$?", bash_only(dir_ / "inside"));
  EXPECT_EQ(ran.out, "inner=1\n") << ran.err;
  EXPECT_FALSE(stdfs::exists(out + "/f"));
}

TEST(Confinement, WithoutTheKernelsRuleNothingStarts) {
  orvek::test::TempDir dir;
  p::testing::pretend_no_confinement(true);
  EXPECT_EQ(p::confinement_support().abi, 0);
  EXPECT_FALSE(p::confinement_support().why_not.empty());
  p::SpawnOptions o;
  o.program = "sh";
  o.args = {"-c", "echo ran > '" + (dir / "marker").string() + "'"};
  // Even an empty rule asks for confinement, so the run must fail and not fall back to starting sh
  // unconfined.
  o.confine = p::Confinement{};
  auto ran = p::run(o);
  // Switched back before the last checks. Only EXPECT is used in between, since an ASSERT that
  // returned early would leave the pretence on for later tests.
  p::testing::pretend_no_confinement(false);
  EXPECT_FALSE(ran.ok());
  EXPECT_FALSE(stdfs::exists(dir / "marker"));
}

TEST(Confinement, NamesTheLoaderOfAProgram) {
  const auto loader = p::program_interpreter(program("sh"));
  ASSERT_TRUE(loader.has_value());
  EXPECT_TRUE(stdfs::is_regular_file(*loader)) << loader->string();
  orvek::test::TempDir dir;
  // A script names its shell in the first line, but that is not a loader, so the answer is empty,
  // as for a missing file.
  EXPECT_FALSE(p::program_interpreter(dir.write("script.sh", "#!/bin/sh\necho\n")).has_value());
  EXPECT_FALSE(p::program_interpreter(dir / "missing").has_value());
}
