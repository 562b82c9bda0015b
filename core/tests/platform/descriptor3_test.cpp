/*
 * Starts real shell children and exchanges data with them over descriptors 3 and 4, checking that
 * bytes arrive intact and that waits end when they should. The first two tests hand over a fixed
 * block through fd3_data; the others open ChannelPipes and give the child its two ends. With pipes
 * the order matters: open, spawn, close the child's ends in the parent, and only then read or
 * write.
 */
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "platform/timed_io.hpp"

using namespace orvek;

TEST(Descriptor3, ChildReadsDataThatIsNotOnItsCommandLine) {
  // A short line, the largest block that is accepted, and nothing at all. With empty data cat must
  // still meet the end of its input, leaving only " args=0".
  struct Case {
    std::string data;
  } cases[] = {{"header = \"x-api-key: secret\"\n"}, {std::string(65536, 'k')}, {""}};
  for (const Case& c : cases) {
    // $# counts the arguments of the shell, so 0 shows that the data did not travel on the command
    // line.
    const auto argv = platform::shell_argv("cat <&3; echo \" args=$#\"");
    platform::SpawnOptions spawn;
    spawn.program = argv[0];
    spawn.args.assign(argv.begin() + 1, argv.end());
    spawn.fd3_data = c.data;
    platform::RunOptions run;
    run.timeout = std::chrono::seconds(20);
    auto out = platform::run(spawn, run);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out.value().out, c.data + " args=0\n");
  }
}

TEST(Descriptor3, RefusesMoreThanAPipeHolds) {
  platform::SpawnOptions spawn;
  spawn.program = "/bin/sh";
  spawn.args = {"-c", "true"};
  // One byte more than the largest block in the test above, and spawn itself refuses it.
  spawn.fd3_data = std::string(65537, 'k');
  EXPECT_FALSE(platform::spawn(spawn).ok());
}

TEST(ExtraDescriptors, AChildTalksBackOnThreeAndFour) {
  platform::ChannelPipes pipes;
  ASSERT_TRUE(pipes.open().ok());
  platform::SpawnOptions spawn;
  spawn.program = "/bin/sh";
  // Reads a line on 3 and answers on 4.
  spawn.args = {"-c", "read line <&3; echo \"got $line\" >&4"};
  // The position in the list decides the number: the first entry becomes 3 and the second 4, as
  // the script expects.
  spawn.extra_fds = {pipes.child_reads, pipes.child_writes};
  auto child = platform::spawn(spawn);
  ASSERT_TRUE(child.ok()) << child.error();
  // While the parent keeps its own copy of the child's writing end, the channel cannot close, and
  // the read that expects Closed below would time out.
  pipes.close_child_ends();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  ASSERT_EQ(platform::write_all_within(pipes.to_child, "hello\n", deadline, {}), platform::IoEnd::Done);
  std::string answer;
  // A pipe may deliver the line in pieces, so reading goes on until the newline is there. All
  // waits share one deadline, so the loop cannot run on.
  while (answer.find('\n') == std::string::npos) {
    ASSERT_EQ(platform::read_some_within(pipes.from_child, answer, deadline, {}), platform::IoEnd::Done);
  }
  EXPECT_EQ(answer, "got hello\n");
  std::string rest;
  EXPECT_EQ(platform::read_some_within(pipes.from_child, rest, deadline, {}), platform::IoEnd::Closed);
  int status = -1;
  ASSERT_EQ(platform::wait_within(child.value(), status, deadline, {}), platform::IoEnd::Done);
  EXPECT_EQ(status, 0);

  // These options still carry extra_fds, whose first entry already claims descriptor 3.
  spawn.fd3_data = "x";
  EXPECT_FALSE(platform::spawn(spawn).ok()) << "descriptor 3 cannot be two things";
}

// A child that neither reads nor ends: every wait on it ends at its
// deadline or at a raised flag, and waiting gives up by stopping its tree.
TEST(TimedIo, WaitsEndAtTheDeadlineOrTheFlag) {
  platform::ChannelPipes pipes;
  ASSERT_TRUE(pipes.open().ok());
  platform::SpawnOptions spawn;
  spawn.program = "/bin/sh";
  // Both sleeps inherit the pipe ends, so the channel stays open as long as either lives, even
  // after the shell is gone.
  spawn.args = {"-c", "sleep 600 & sleep 600"};
  spawn.extra_fds = {pipes.child_reads, pipes.child_writes};
  auto child = platform::spawn(spawn);
  ASSERT_TRUE(child.ok()) << child.error();
  pipes.close_child_ends();
  const std::string big(1 << 20, 'x');  // more than the pipe holds
  std::atomic<bool> raised{true};
  std::atomic<bool> lowered{false};
  const platform::StopFlags stopped{&raised, nullptr};
  const platform::StopFlags running{&lowered, &lowered};
  // Computed anew at each call, so every wait gets its own 300 milliseconds.
  const auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(300); };
  std::string got;
  EXPECT_EQ(platform::write_all_within(pipes.to_child, big, soon(), running), platform::IoEnd::TimedOut);
  // The write before has left the pipe full and nobody reads it, so only the raised flag can end
  // this one.
  EXPECT_EQ(platform::write_all_within(pipes.to_child, big, soon(), stopped), platform::IoEnd::Stopped);
  EXPECT_EQ(platform::read_some_within(pipes.from_child, got, soon(), running), platform::IoEnd::TimedOut);
  EXPECT_EQ(platform::read_some_within(pipes.from_child, got, soon(), stopped), platform::IoEnd::Stopped);
  EXPECT_TRUE(got.empty());
  int status = -1;
  // Running out of time here also kills and reaps the child, unlike the reads and writes above,
  // which leave it running.
  EXPECT_EQ(platform::wait_within(child.value(), status, soon(), running), platform::IoEnd::TimedOut);
  EXPECT_TRUE(child.value().reaped());
  // The background sleep went with it: nothing holds the channel open now.
  EXPECT_EQ(platform::read_some_within(pipes.from_child, got, std::chrono::steady_clock::now() + std::chrono::seconds(30),
                                       running),
            platform::IoEnd::Closed);
}
