// The real program given a folder that is not there: every folder-taking
// command refuses it with one line and creates nothing, wherever the name
// points (a mistyped neighbour, an option-looking word, an absolute path).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console {
namespace {

namespace stdfs = std::filesystem;

struct Ran {
  int code = -1;
  std::string out, err;
};

Ran run_program(const stdfs::path& cwd, std::vector<std::string> args) {
  platform::SpawnOptions spawn;
  spawn.program = ORVEK_CONSOLE_PROGRAM;
  spawn.args = std::move(args);
  spawn.cwd = cwd;
  spawn.env = {{"HOME", (cwd / "home").string()}, {"XDG_CONFIG_HOME", (cwd / "home/.config").string()}};
  platform::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  auto ran = platform::run(std::move(spawn), options);
  if (!ran.ok()) return {};
  return {ran->exit_code, ran->out, ran->err};
}

// Everything under `root`, as relative paths.
std::vector<std::string> tree(const stdfs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    out.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FolderArgumentProgram, AMissingFolderIsRefusedAndNothingIsCreated) {
  test::TempDir dir;
  const stdfs::path work = dir / "work";
  stdfs::create_directories(work / "my-project");
  stdfs::create_directories(work / "home");
  const std::vector<std::string> before = tree(dir.path());
  const std::string absolute = (dir / "gone/deeper").string();
  for (const std::string command : {"chat", "repl", "verify", "inspect", "symbols", "graph"}) {
    for (const std::string& folder : {std::string("my-projct"), std::string("--model"), absolute}) {
      SCOPED_TRACE(command + " " + folder);
      const Ran ran = run_program(work, {command, folder});
      EXPECT_EQ(ran.code, 1);
      EXPECT_EQ(ran.out, "");
      EXPECT_EQ(ran.err, "Error: Custom { kind: Other, error: \"" + folder +
                             ": No such file or directory (os error 2)\" }\n");
      EXPECT_EQ(tree(dir.path()), before);
    }
  }
}

TEST(FolderArgumentProgram, AFileIsAFolderOnlyForSymbols) {
  test::TempDir dir;
  dir.write("work/home/.keep", "");
  dir.write("work/lib.py", "def greet():\n    return 1\n");
  const Ran listed = run_program(dir / "work", {"symbols", "lib.py"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find("greet"), std::string::npos) << listed.out;
  for (const std::string command : {"chat", "verify", "inspect", "graph"}) {
    SCOPED_TRACE(command);
    const Ran ran = run_program(dir / "work", {command, "lib.py"});
    EXPECT_EQ(ran.code, 1);
    EXPECT_EQ(ran.err, "Error: Custom { kind: Other, error: \"lib.py: Not a directory (os error 20)\" }\n");
  }
  EXPECT_FALSE(stdfs::exists(dir / "work/.orvek-ziru"));
}

}  // namespace
}  // namespace orvek::console
