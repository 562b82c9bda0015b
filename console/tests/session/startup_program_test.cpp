// What the program does when it starts for a command that needs little: the
// zip library (and the crypto and compression libraries it brings) is loaded
// only when a document is read or written, never for `--version` or `help`,
// and those print their text before the rest of the program is set up.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "platform/process.hpp"
#include "version.hpp"

namespace orvek::console {
namespace {

TEST(StartupProgram, VersionAndHelpLoadNoDocumentLibraries) {
  for (const std::string command : {"--version", "help"}) {
    platform::SpawnOptions spawn;
    spawn.program = ORVEK_CONSOLE_PROGRAM;
    spawn.args = {command};
    // The system loader names every library it opens on standard error.
    spawn.env = {{"LD_DEBUG", "files"}};
    platform::RunOptions options;
    options.timeout = std::chrono::seconds(60);
    auto ran = platform::run(std::move(spawn), options);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(ran->exit_code, 0) << command;
    // The loader's report is there: the C library is always opened.
    ASSERT_NE(ran->err.find("libc.so"), std::string::npos) << command << ": " << ran->err;
    for (const char* library : {"libzip", "libcrypto", "libbz2"}) {
      EXPECT_EQ(ran->err.find(library), std::string::npos) << command << " loaded " << library;
    }
  }
}

// The real program answers these words on its own short path, not through
// the command dispatch the in-process tests drive; what it prints must be the
// same text, whole, whatever follows the word.
TEST(StartupProgram, UsageAndVersionWordsPrintTheirWholeText) {
  const std::string usage = usage_text();
  const std::string version = version_line() + "\n";
  const struct {
    std::vector<std::string> args;
    const std::string& out;
  } cases[] = {
      {{"help"}, usage},         {{"-h"}, usage},          {{"--help", "extra"}, usage},
      {{"--version"}, version},  {{"-V"}, version},         {{"version"}, version},
      {{"--version", "--bogus", "x"}, version},
  };
  for (const auto& c : cases) {
    platform::SpawnOptions spawn;
    spawn.program = ORVEK_CONSOLE_PROGRAM;
    spawn.args = c.args;
    platform::RunOptions options;
    options.timeout = std::chrono::seconds(60);
    auto ran = platform::run(std::move(spawn), options);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(ran->exit_code, 0) << c.args[0];
    EXPECT_EQ(ran->out, c.out) << c.args[0];
    EXPECT_EQ(ran->err, "") << c.args[0];
  }
}

}  // namespace
}  // namespace orvek::console
