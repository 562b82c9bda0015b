#include "host/toolchain.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using orvek::test::ScopedEnv;
using orvek::test::TempDir;
namespace host = orvek::host;
namespace stdfs = std::filesystem;

namespace {

void write_program(const TempDir& dir, const std::string& rel, const std::string& body) {
  const auto p = dir.write(rel, "#!/bin/sh\n" + body);
  stdfs::permissions(p, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec);
}

// A folder of fake programs placed first on PATH: an apt-get that records its
// argv and installs a program named after
// the file `tool-name` (failing afterwards for the package "broken"); and a sudo that runs what follows "-n".
class FakeInstaller {
 public:
  FakeInstaller()
      : path_env_("PATH", ((dir_ / "bin").string() + ":" + std::string(::getenv("PATH") ? ::getenv("PATH") : "")).c_str()) {
    write_program(dir_, "bin/apt-get",
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + (dir_ / "argv.txt").string() + "\n"
                  "echo \"DEBIAN_FRONTEND=$DEBIAN_FRONTEND\" > " + (dir_ / "env.txt").string() + "\n"
                  "printf 'one\\ntwo\\nthree\\n\\nfive\\n'\n"
                  "name=$(cat " + (dir_ / "tool-name").string() + ")\n"
                  "printf '#!/bin/sh\\n' > " + (dir_ / "bin").string() + "/$name; chmod +x " + (dir_ / "bin").string() + "/$name\n"
                  "case \"$3\" in broken) exit 100;; esac\n");
    write_program(dir_, "bin/sudo", "shift\nexec \"$@\"\n");
  }
  void will_install(const std::string& tool) const { dir_.write("tool-name", tool); }
  std::string argv() const { return stdfs::exists(dir_ / "argv.txt") ? dir_.read("argv.txt") : ""; }
  std::string env() const { return dir_.read("env.txt"); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  ScopedEnv path_env_;
};

}  // namespace

TEST(PackageTables, LowerCasedLookupAndPassThrough) {
  struct Case {
    const char* tool;
    const char* winget;
    const char* debian;
  };
  const Case cases[] = {
      {"Node", "OpenJS.NodeJS.LTS", "nodejs"},   {"npx", "OpenJS.NodeJS.LTS", "npm"},
      {"PYTHON", "Python.Python.3.12", "python3"}, {"pip", "Python.Python.3.12", "python3-pip"},
      {"go", "GoLang.Go", "golang-go"},          {"rustup", "Rustlang.Rustup", "cargo"},
      {"docker", "Docker.DockerDesktop", "docker.io"}, {"yarn", "Yarn.Yarn", "yarnpkg"},
      {"Rust", "Rust", "Rust"},                  {"ripgrep", "ripgrep", "ripgrep"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::winget_package_id(c.tool), c.winget) << c.tool;
    EXPECT_EQ(host::debian_package_name(c.tool), c.debian) << c.tool;
  }
  EXPECT_EQ(host::apt_install_command("git", true, true), (std::vector<std::string>{"apt-get", "install", "-y", "git"}));
  EXPECT_EQ(host::apt_install_command("git", false, true),
            (std::vector<std::string>{"sudo", "-n", "apt-get", "install", "-y", "git"}));
  EXPECT_TRUE(host::apt_install_command("git", false, false).empty());
}

TEST(OutputTail, LastThreeLinesJoinedByBlanks) {
  EXPECT_EQ(host::output_tail("1\n2\n3\n4\n5\n"), "3 4 5");
  EXPECT_EQ(host::output_tail("1\r\n2\r\n\r\n4"), "2  4");
  EXPECT_EQ(host::output_tail("only"), "only");
  EXPECT_EQ(host::output_tail(""), "");
}

TEST(InstallTool, AlreadyInstalledStartsNothing) {
  FakeInstaller fake;
  write_program(fake.dir(), "bin/mytool", "exit 0\n");
  EXPECT_EQ(host::install_tool_tool("mytool"), "mytool is already installed");
  EXPECT_EQ(fake.argv(), "");
}

TEST(InstallTool, RunsInstallerWithMappedOrGivenPackage) {
  FakeInstaller fake;
  fake.will_install("zz-node");
  // The tool stays missing under its own name, but apt-get exits 0.
  EXPECT_EQ(host::install_tool_tool("Node"), "installed Node via apt-get (nodejs). three  five");
  EXPECT_EQ(fake.argv(), "install\n-y\nnodejs\n");
  EXPECT_EQ(fake.env(), "DEBIAN_FRONTEND=noninteractive\n");

  fake.will_install("zz-tool");
  EXPECT_EQ(host::install_tool_tool("zz-tool", std::string("broken")),
            "installed zz-tool via apt-get (broken). three  five");  // failed exit, but the tool now exists
  EXPECT_EQ(fake.argv(), "install\n-y\nbroken\n");

  fake.will_install("something-else");
  EXPECT_EQ(host::install_tool_tool("zz-missing", std::string("broken")),
            "apt-get install of broken did not confirm zz-missing. three  five");
}

TEST(InstallTool, RefusesPackageNamesThatReadAsOptions) {
  FakeInstaller fake;
  for (const char* bad : {"-oAPT::Update::Pre-Invoke::=touch /tmp/x", "--reinstall", "a b", "a;b", "$(id)", ""}) {
    const std::string answer = host::install_tool_tool("zz-none", std::string(bad));
    EXPECT_EQ(answer, std::string("error: not a valid package name: ") + bad);
  }
  EXPECT_EQ(fake.argv(), "");
}

TEST(ProbeToolVersion, FirstNonBlankLineOfOutputOrError) {
  struct Case {
    const char* command;
    bool found;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"printf '\\n  \\n  v1.2.3  \\nmore\\n'", true, "v1.2.3"},
      {"echo 'Python 3.11.2' >&2", true, "Python 3.11.2"},
      {"echo 'tool 9.9'; exit 1", false, std::nullopt},
      {"printf '\\n\\n'", true, std::nullopt},
      {"zz-no-such-program-here --version", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto probe = host::probe_tool_version("name", c.command);
    EXPECT_EQ(probe.name, "name");
    EXPECT_EQ(probe.found, c.found) << c.command;
    EXPECT_EQ(probe.version, c.version) << c.command;
  }
}

TEST(ProbeEnvironment, ReportsRealToolsInOrder) {
  const auto report = host::probe_environment();
  EXPECT_EQ(report.os, "linux");
  ASSERT_EQ(report.shells.size(), 3u);
  ASSERT_EQ(report.toolchains.size(), 8u);
  const char* toolchain_names[] = {"cargo", "rustc", "node", "npm", "python", "go", "dotnet", "git"};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(report.toolchains[i].name, toolchain_names[i]);
  EXPECT_EQ(report.shells[2].name, "bash");
  ASSERT_TRUE(report.shells[2].found);
  EXPECT_NE(report.shells[2].version->find("GNU bash"), std::string::npos);
  ASSERT_TRUE(report.toolchains[7].found);
  EXPECT_TRUE(report.toolchains[7].version->starts_with("git version "));
  if (host::command_exists("node")) {
    ASSERT_TRUE(report.toolchains[2].found);
    EXPECT_TRUE(report.toolchains[2].version->starts_with("v"));
  }
  EXPECT_FALSE(report.shells[0].found);  // no Windows PowerShell here
  EXPECT_EQ(report.docker.name, "docker");
  if (!host::command_exists("wsl.exe")) {
    EXPECT_TRUE(report.wsl.names.empty());
    EXPECT_FALSE(report.wsl.installed);
  }
}

TEST(ParseWslList, Utf16OrUtf8Lines) {
  const std::string utf16("U\0b\0u\0n\0t\0u\0\r\0\n\0D\0e\0b\0i\0a\0n\0\r\0\n\0", 32);
  EXPECT_EQ(host::parse_wsl_list(utf16), (std::vector<std::string>{"Ubuntu", "Debian"}));
  EXPECT_EQ(host::parse_wsl_list("Ubuntu\r\n\r\n  Alpine \n"), (std::vector<std::string>{"Ubuntu", "Alpine"}));
  EXPECT_TRUE(host::parse_wsl_list(std::string("\r\0\n\0 \0\r\0\n\0", 10)).empty());
  EXPECT_TRUE(host::parse_wsl_list("").empty());
  const std::string lone_surrogate("A\0\x00\xd8\n\0", 6);
  EXPECT_EQ(host::parse_wsl_list(lone_surrogate), (std::vector<std::string>{"A\xEF\xBF\xBD"}));
}
