#include "config/paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "env_guard.hpp"

namespace orvek::config {
namespace {

namespace stdfs = std::filesystem;

struct DirCase {
  const char* label;
  std::optional<std::string> appdata;
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  std::string expected_config_dir;
};

TEST(ConfigDir, FirstUsableVariableWins) {
  const std::string bad_utf8 = "/bad\xff";
  const DirCase cases[] = {
      {"appdata first", "/a", "/x", "/h", "/a"},
      {"xdg when appdata unset", std::nullopt, "/x", "/h", "/x"},
      {"home/.config last", std::nullopt, std::nullopt, "/h", "/h/.config"},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, "."},
      {"empty appdata counts as set", "", "/x", "/h", ""},
      {"empty home counts as set", std::nullopt, std::nullopt, "", ".config"},
      {"non-utf8 appdata is unset", bad_utf8, "/x", "/h", "/x"},
      {"non-utf8 everywhere", bad_utf8, bad_utf8, bad_utf8, "."},
  };
  for (const auto& c : cases) {
    test::EnvGuard env;
    auto apply = [&](const char* name, const std::optional<std::string>& v) {
      if (v) env.set(name, *v);
      else env.unset(name);
    };
    apply("APPDATA", c.appdata);
    apply("XDG_CONFIG_HOME", c.xdg);
    apply("HOME", c.home);
    EXPECT_EQ(config_dir(), stdfs::path(c.expected_config_dir)) << c.label;
    EXPECT_EQ(settings_path(), stdfs::path(c.expected_config_dir) / "orvek-ziru" / "settings.toml") << c.label;
    EXPECT_EQ(legacy_settings_path(), stdfs::path(c.expected_config_dir) / "vindaro" / "settings.toml") << c.label;
  }
}

TEST(ConfigDir, EmptyAppdataGivesPathRelativeToCurrentFolder) {
  test::EnvGuard env;
  env.set("APPDATA", "");
  EXPECT_EQ(settings_path().string(), "orvek-ziru/settings.toml");
  EXPECT_TRUE(settings_path().is_relative());
}

}  // namespace
}  // namespace orvek::config
