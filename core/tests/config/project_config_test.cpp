#include "config/project_config.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.hpp"

namespace orvek::config {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

TEST(ProjectConfig, MissingFileGivesDefaults) {
  TempDir dir;
  auto load = load_project_config(dir.path());
  EXPECT_TRUE(load.missing());
  EXPECT_EQ(config_or_default(load), Config{});
}

TEST(ProjectConfig, ValidFilesInEveryTableForm) {
  struct Case {
    const char* label;
    const char* text;
    std::function<void(Config&)> expect;
  };
  const Case cases[] = {
      {"empty file", "", [](Config&) {}},
      {"comments only", "# nothing here\n", [](Config&) {}},
      {"sections",
       "[defaults]\nmodel = 'glm-5'\nbudget = 0\nmax_tokens = 4096\n"
       "[verify]\nsteps = ['cargo fmt --all -- --check', 'cargo test']\n"
       "[policy]\ndenied_tools = ['git']\ndenied_patterns = ['']\n",
       [](Config& c) {
         c.defaults = {"glm-5", 0u, 4096u};
         c.verify.steps = {"cargo fmt --all -- --check", "cargo test"};
         c.policy = {{"git"}, {""}};
       }},
      {"inline tables and dotted keys", "defaults = { model = '' }\npolicy.denied_patterns = ['curl']\n",
       [](Config& c) {
         c.defaults.model = "";
         c.policy.denied_patterns = {"curl"};
       }},
      {"records as arrays", "defaults = ['m']\nverify = [['make'], 'surplus']\npolicy = [[], ['x']]\n",
       [](Config& c) {
         c.defaults.model = "m";
         c.verify.steps = {"make"};
         c.policy.denied_patterns = {"x"};
       }},
      {"empty steps", "[verify]\nsteps = []\n", [](Config&) {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("orvek-ziru.toml", c.text);
    auto load = load_project_config(dir.path());
    ASSERT_TRUE(load.found()) << c.label << ": " << load.error;
    Config expected;
    c.expect(expected);
    EXPECT_EQ(load.config, expected) << c.label;
    EXPECT_EQ(config_or_default(load), expected) << c.label;
  }
}

TEST(ProjectConfig, InvalidFilesNameTheFault) {
  struct Case {
    const char* text;
    const char* message;  // part of the error text
  };
  const Case cases[] = {
      {"foo = 1\n", "unknown field `foo`, expected one of `defaults`, `verify`, `policy`"},
      {"[defaults]\ntemperature = 0.2\n",
       "unknown field `temperature`, expected one of `model`, `budget`, `max_tokens`"},
      {"[verify]\nstep = ['make']\n", "unknown field `step`, expected `steps`"},
      {"[policy]\ntools = []\n", "unknown field `tools`, expected `denied_tools` or `denied_patterns`"},
      {"[defaults]\nbudget = -1\n", "integer `-1`, expected u64"},
      {"[defaults]\nbudget = 1.5\n", "expected u64"},
      {"[defaults]\nmax_tokens = '100'\n", "expected u64"},
      {"verify = ['cargo test']\n", "invalid type"},
      {"defaults = 'x'\n", "expected struct Defaults"},
      {"[policy]\ndenied_tools = [1]\n", "invalid type"},
      {"[defaults\n", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("orvek-ziru.toml", c.text);
    auto load = load_project_config(dir.path());
    ASSERT_TRUE(load.invalid()) << c.text;
    const std::string prefix = (dir / "orvek-ziru.toml").string() + ": ";
    EXPECT_TRUE(load.error.starts_with(prefix)) << load.error;
    EXPECT_NE(load.error.find(c.message), std::string::npos) << load.error;
    EXPECT_NE(load.error.find("line "), std::string::npos) << load.error;
    EXPECT_EQ(config_or_default(load), Config{});
  }
}

// A configuration file that is a link out of the project is not the
// project's: its policy is neither taken nor dropped unseen, and the error
// says why. One that stays inside is read.
TEST(ProjectConfig, AFileThatLeadsOutIsNotRead) {
  TempDir dir, outside;
  const stdfs::path planted = outside.write("planted.toml", "[defaults]\nmodel = 'outside-model'\n");
  stdfs::create_symlink(planted, dir / "orvek-ziru.toml");
  auto load = load_project_config(dir.path());
  ASSERT_TRUE(load.invalid());
  EXPECT_NE(load.error.find("leads outside the project through a symbolic link"), std::string::npos) << load.error;
  EXPECT_EQ(config_or_default(load), Config{});

  stdfs::remove(dir / "orvek-ziru.toml");
  dir.write("config/real.toml", "[defaults]\nmodel = 'inside-model'\n");
  stdfs::create_symlink("config/real.toml", dir / "orvek-ziru.toml");
  auto inside = load_project_config(dir.path());
  ASSERT_FALSE(inside.invalid()) << inside.error;
  EXPECT_EQ(config_or_default(inside).defaults.model, std::optional<std::string>("inside-model"));
}

TEST(ProjectConfig, WhichOfTheTwoFilesIsRead) {
  const char* good = "[verify]\nsteps = ['dot']\n";
  {
    TempDir dir;  // both valid: the plain name wins
    dir.write("orvek-ziru.toml", "[verify]\nsteps = ['plain']\n");
    dir.write(".orvek-ziru.toml", good);
    EXPECT_EQ(load_project_config(dir.path()).config.verify.steps, std::vector<std::string>{"plain"});
  }
  {
    TempDir dir;  // not UTF-8: invalid, and the dot file does not stand in for it
    dir.write("orvek-ziru.toml", "[policy]\ndenied_patterns = ['rm']\n# caf\xe9\n");
    dir.write(".orvek-ziru.toml", good);
    auto load = load_project_config(dir.path());
    ASSERT_TRUE(load.invalid());
    EXPECT_EQ(load.path, dir / "orvek-ziru.toml");
    EXPECT_EQ(load.error, (dir / "orvek-ziru.toml").string() +
                              ": not valid UTF-8 text (invalid byte 0xE9 at line 3, column 6)");
    EXPECT_FALSE(load.readable_policy.has_value());
  }
  {
    TempDir dir;  // a folder of that name: passed over
    stdfs::create_directory(dir / "orvek-ziru.toml");
    dir.write(".orvek-ziru.toml", good);
    EXPECT_TRUE(load_project_config(dir.path()).found());
  }
  {
    TempDir dir;  // invalid plain file: the dot file is not consulted
    dir.write("orvek-ziru.toml", "[verify\n");
    dir.write(".orvek-ziru.toml", good);
    auto load = load_project_config(dir.path());
    ASSERT_TRUE(load.invalid());
    EXPECT_TRUE(load.error.starts_with((dir / "orvek-ziru.toml").string() + ": "));
  }
}

TEST(ProjectConfig, InvalidFileStillShowsAPolicyThatReadsOnItsOwn) {
  struct Case {
    const char* text;
    std::optional<PolicyConfig> policy;
  };
  const Case cases[] = {
      {"stray = 1\n[policy]\ndenied_patterns = ['curl']\n", PolicyConfig{{}, {"curl"}}},
      {"stray = 1\n", PolicyConfig{}},
      {"[policy]\ndenied_patterns = ['curl']\nextra = 1\n", std::nullopt},
      {"[policy]\ndenied_patterns = ['curl'\n", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("orvek-ziru.toml", c.text);
    auto load = load_project_config(dir.path());
    ASSERT_TRUE(load.invalid()) << c.text;
    EXPECT_EQ(load.readable_policy, c.policy) << c.text;
  }
}

}  // namespace
}  // namespace orvek::config
