// The index commands as the installed program runs them: the program starts
// itself afresh with huge pages asked for, which must change neither what it
// prints nor what it was asked to do.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console {
namespace {

platform::RunOutput run_program(std::vector<std::string> args,
                                std::vector<std::pair<std::string, std::string>> env = {}) {
  platform::SpawnOptions spawn;
  spawn.program = ORVEK_CONSOLE_PROGRAM;
  spawn.args = std::move(args);
  spawn.env = std::move(env);
  platform::RunOptions options;
  options.timeout = std::chrono::seconds(120);
  auto ran = platform::run(std::move(spawn), options);
  EXPECT_TRUE(ran.ok()) << (ran.ok() ? "" : ran.error());
  return ran.ok() ? std::move(ran).value() : platform::RunOutput{};
}

TEST(IndexCommandsProgram, PrintTheSameWhateverTheCallersHeapSettings) {
  test::TempDir dir;
  dir.write("app/util.py", "def greet(name):\n    return name\n");
  dir.write("app/main.py", "from util import greet\n\nclass Shell:\n    def run(self):\n        greet('x')\n");
  const std::string folder = (dir.path() / "app").string();

  const platform::RunOutput plain = run_program({"symbols", folder});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_NE(plain.out.find("util.py [Python]\n  + function  greet  @1\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("  + class     Shell  @3\n"), std::string::npos) << plain.out;

  const std::vector<std::string> settings = {"", "glibc.malloc.arena_max=4", "glibc.malloc.hugetlb=0"};
  for (const std::string& tunables : settings) {
    const platform::RunOutput r = run_program({"symbols", folder}, {{"GLIBC_TUNABLES", tunables}});
    EXPECT_EQ(r.exit_code, 0) << tunables << ": " << r.err;
    EXPECT_EQ(r.out, plain.out) << tunables;
    EXPECT_EQ(r.err, "") << tunables;
  }

  // Every argument reaches the restarted program, spaces and all.
  dir.write("two words/lib.py", "def spaced():\n    pass\n");
  const platform::RunOutput spaced = run_program({"symbols", (dir.path() / "two words").string()});
  EXPECT_EQ(spaced.exit_code, 0) << spaced.err;
  EXPECT_NE(spaced.out.find("  + function  spaced  @1\n"), std::string::npos) << spaced.out;

  const platform::RunOutput graph = run_program({"graph", folder});
  EXPECT_EQ(graph.exit_code, 0) << graph.err;
  EXPECT_NE(graph.out.find("main.py"), std::string::npos) << graph.out;
}

}  // namespace
}  // namespace orvek::console
