/*
 * Tests the run command, which hands a command line to a chosen shell in a chosen folder, and the
 * env command, which prints the tools found on the machine. Parsing and the choice of shell are
 * checked as plain tables, then real shells are started to check exit codes and the header on
 * stderr. The env report is first printed from hand-made data to fix its exact layout, then from
 * the real machine, where patterns stand in for text that varies.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "command_test_support.hpp"
#include "env_cmd.hpp"
#include "platform/program_search.hpp"
#include "run_cmd.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console {
namespace {

namespace stdfs = std::filesystem;
using testing::run;

TEST(RunArgs, ParserTable) {
  struct Case {
    std::vector<std::string> args;
    std::optional<RunArgs> want;
  };
  // The first positional is the command, the second the folder, and further ones are dropped. The
  // last --shell wins, and one without a value keeps "default". An empty word is still a value: it
  // makes a valid command or an empty shell name.
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"--shell", "bash"}, std::nullopt},
      {{"ls"}, RunArgs{"ls", std::nullopt, "default"}},
      {{""}, RunArgs{"", std::nullopt, "default"}},
      {{"ls", "/tmp"}, RunArgs{"ls", "/tmp", "default"}},
      {{"ls", "/tmp", "third"}, RunArgs{"ls", "/tmp", "default"}},
      {{"ls", "/tmp", "--shell", "bash"}, RunArgs{"ls", "/tmp", "bash"}},
      {{"--shell", "sh", "ls"}, RunArgs{"ls", std::nullopt, "sh"}},
      {{"ls", "--shell"}, RunArgs{"ls", std::nullopt, "default"}},
      {{"ls", "--shell", ""}, RunArgs{"ls", std::nullopt, ""}},
      {{"ls", "--shell", "pwsh", "--shell", "bash"}, RunArgs{"ls", std::nullopt, "bash"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_run_args(c.args), c.want) << ::testing::PrintToString(c.args);
}

TEST(RunArgs, ShellTable) {
  // Names are matched with their case, so "Bash" is unknown. Unknown and empty names fall back to
  // /bin/sh and are not an error.
  const std::vector<std::pair<std::string, ShellInvocation>> cases = {
      {"powershell", {"pwsh", {"-NoProfile", "-Command"}}},
      {"pwsh", {"pwsh", {"-NoProfile", "-Command"}}},
      {"bash", {"bash", {"-c"}}},
      {"sh", {"sh", {"-c"}}},
      {"default", {"/bin/sh", {"-c"}}},
      {"cmd", {"/bin/sh", {"-c"}}},
      {"Bash", {"/bin/sh", {"-c"}}},
      {"", {"/bin/sh", {"-c"}}},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(shell_invocation(name), want) << name;
}

TEST(RunCommand, ExitCodeFolderAndHeader) {
  test::TempDir dir;
  // The folder is resolved first because the third command compares it with what pwd prints, and a
  // temporary path may run through a link.
  const stdfs::path folder = stdfs::canonical(dir.path());
  struct Case {
    std::string command, shell;
    int want;
  };
  // Exit code 9 would mean the command ran in the wrong folder. BASH_VERSION is set by bash
  // itself, which shows that the named shell was really used. A command ended by a signal reports
  // 128 plus its number, so TERM gives 143.
  const std::vector<Case> cases = {
      {"exit 3", "default", 3},
      {"exit 0", "bash", 0},
      {"[ \"$(pwd)\" = '" + folder.string() + "' ] || exit 9", "sh", 0},
      {"echo \"$BASH_VERSION\" > shell.txt; [ -n \"$BASH_VERSION\" ]", "bash", 0},
      {"kill -TERM $$", "nonsense", 128 + 15},
  };
  for (const auto& c : cases) {
    const auto r = run({"run", c.command, folder.string(), "--shell", c.shell});
    EXPECT_EQ(r.code, c.want) << c.command;
    // The header repeats the shell name as it was given, "nonsense" included, and not the program
    // that was started for it.
    EXPECT_EQ(r.err, "Orvek Ziru run [" + c.shell + "] in " + folder.string() + "\n$ " + c.command + "\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(RunCommand, DefaultsToTheCurrentFolder) {
  const auto r = run({"run", "true"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "Orvek Ziru run [default] in " + stdfs::current_path().string() + "\n$ true\n");
}

TEST(RunCommand, MissingShellOrFolderIsAFailure) {
  // The missing shell can be tested only where pwsh is not installed, so this half is left out on
  // machines that have it.
  if (!platform::program_exists("pwsh")) {
    const auto r = run({"run", "Get-Date", "--shell", "pwsh"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.ends_with("Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n"))
        << r.err;
  }
  test::TempDir dir;
  const auto r = run({"run", "true", (dir / "missing").string()});
  EXPECT_EQ(r.code, 1);
  // The error follows the header, hence the newline before it in the searched text.
  EXPECT_NE(r.err.find("\nError: "), std::string::npos) << r.err;
}

TEST(EnvReport, RowsAndSections) {
  host::EnvironmentReport report;
  report.os = "Linux";
  report.arch = "x86_64";
  // The last field says whether the tool was found. A tool can be found without a version, which
  // differs from one that is missing.
  report.shells = {{"bash", "GNU bash, version 5.2.15", true}, {"pwsh", std::nullopt, false}};
  // These rows cover the layout's edges: no version, a name longer than the 10 columns, which
  // still gets one space after it, and a version with a terminal control sequence that must not be
  // printed.
  report.toolchains = {{"node", std::nullopt, true}, {"averylongname", "1.0", true}, {"go", std::nullopt, false},
                       {"git", "git version 2.39\x1b]52;c;Zm9v\x07", true}};
  // Docker found without a version leaves its row empty after the colon, unlike the toolchain rows
  // with their "(version unknown)".
  report.docker = {"docker", std::nullopt, true};
  std::ostringstream out;
  env_report(report, out);
  EXPECT_EQ(out.str(),
            "Orvek Ziru Environment\n"
            "  OS: Linux (x86_64)\n"
            "\n"
            "Shells\n"
            "  + bash       GNU bash, version 5.2.15\n"
            "  - pwsh       not found\n"
            "\n"
            "Toolchains\n"
            "  + node       (version unknown)\n"
            "  + averylongname 1.0\n"
            "  - go         not found\n"
            "  + git        git version 2.39\n"
            "\n"
            "Cross-boundary\n"
            "  - WSL: not installed\n"
            "  + Docker: \n");

  report.wsl.names = {"Ubuntu", "Debian"};
  report.wsl.installed = true;
  report.docker = {"docker", "Docker version 24.0.5", true};
  std::ostringstream more;
  env_report(report, more);
  EXPECT_TRUE(more.str().ends_with("Cross-boundary\n  + WSL: Ubuntu, Debian\n  + Docker: Docker version 24.0.5\n"))
      << more.str();

  report.docker = {"docker", std::nullopt, false};
  std::ostringstream none;
  env_report(report, none);
  EXPECT_TRUE(none.str().ends_with("  - Docker: not found\n"));
}

TEST(EnvReport, RealToolsHere) {
  const auto r = run({"env"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  const std::string& text = r.out;
  EXPECT_TRUE(std::regex_search(text, std::regex("^Orvek Ziru Environment\n  OS: \\S.* \\(\\S+\\)\n\nShells\n")))
      << text;
  // bash and git are there on every machine that builds this.
  EXPECT_TRUE(std::regex_search(text, std::regex("\n  \\+ bash {7}\\S[^\n]*\n"))) << text;
  // Names are padded to 10 columns and followed by one space, so "git" has 8 spaces after it and
  // "bash" has 7.
  EXPECT_TRUE(std::regex_search(text, std::regex("\n  \\+ git {8}git version [0-9][^\n]*\n"))) << text;
  EXPECT_NE(text.find("\n\nToolchains\n"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n\nCross-boundary\n  [-+] WSL: [^\n]*\n  [-+] Docker: [^\n]*\n$")))
      << text;
  // This fixes the WSL row to its missing form, so the test expects to run on a machine without
  // WSL.
  for (const std::string& line : {std::string("\n  - WSL: not installed\n")})
    EXPECT_NE(text.find(line), std::string::npos) << "no WSL on Linux";
}

}  // namespace
}  // namespace orvek::console
