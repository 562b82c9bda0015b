// What the program maps when it starts for a command that needs little: the
// zip library (and the crypto and compression libraries it brings) is loaded
// only when a document is read or written, never for `--version` or `help`.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"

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

}  // namespace
}  // namespace orvek::console
