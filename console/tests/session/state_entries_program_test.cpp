// The real program started in a project whose repository committed one of
// the state folder's records as a link to a device, a named pipe or a link
// to a file outside: it starts, shows the plan, ends normally, and says what
// it found and where it kept it; the file outside stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console {
namespace {

namespace stdfs = std::filesystem;

// The conversation is read at the start and the plan by /plan.
TEST(StateEntriesProgram, ABadRecordIsKeptAsideAndNamedAndTheSessionGoesOn) {
  for (const std::string name : {"agent-session.json", "plan.json"}) {
    for (const std::string entry : {"device", "pipe", "outside"}) {
      SCOPED_TRACE(name + " as " + entry);
      test::TempDir dir;
      const stdfs::path outside = dir.write("outside/notes.txt", "mine\n");
      dir.write("home/.keep", "");
      const stdfs::path state = dir / "proj/.orvek-ziru";
      stdfs::create_directories(state);
      if (entry == "device") stdfs::create_symlink("/dev/zero", state / name);
      if (entry == "outside") stdfs::create_symlink(outside, state / name);
      if (entry == "pipe") {
        ASSERT_EQ(::mkfifo((state / name).c_str(), 0600), 0);
      }

      platform::SpawnOptions spawn;
      spawn.program = ORVEK_CONSOLE_PROGRAM;
      spawn.args = {"repl", "proj"};
      spawn.cwd = dir.path();
      spawn.stdin_mode = platform::Input::Pipe;
      spawn.env = {{"HOME", (dir / "home").string()}, {"XDG_CONFIG_HOME", (dir / "home/.config").string()}};
      platform::RunOptions options;
      options.timeout = std::chrono::seconds(120);
      options.stdin_data = "/plan\n/exit\n";
      auto ran = platform::run(std::move(spawn), options);
      ASSERT_TRUE(ran.ok()) << ran.error();
      EXPECT_EQ(ran->exit_code, 0) << ran->err;
      EXPECT_NE(ran->out.find("could not read .orvek-ziru/" + name + ": "), std::string::npos) << ran->out;
      EXPECT_NE(ran->out.find("kept it as .orvek-ziru/" + name + ".unreadable-"), std::string::npos) << ran->out;
      EXPECT_NE(ran->out.find("no plan yet"), std::string::npos) << ran->out;
      EXPECT_EQ(dir.read("outside/notes.txt"), "mine\n");
    }
  }
}

}  // namespace
}  // namespace orvek::console
