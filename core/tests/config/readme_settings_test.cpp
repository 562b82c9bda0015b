// The settings examples in the README are files the reader takes as they
// stand: every TOML block under "Configuring a provider" is read back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/provider_keys.hpp"
#include "config/settings.hpp"
#include "support/temp_dir.hpp"

namespace orvek::config {
namespace {

// Yields the text from the heading to the next `## ` heading. A README that can't be opened or
// lacks the heading gives an empty string, hence no blocks, and the count check in the test fails.
std::string readme_section(const std::string& heading) {
  std::ifstream in(std::string(ORVEK_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const std::size_t start = all.find("\n## " + heading + "\n");
  if (start == std::string::npos) return {};
  // The search starts one past `start` because the match begins with a newline itself; from
  // `start` it would find the same heading and cut an empty section. A `### ` sub-heading doesn't
  // match and stays inside.
  const std::size_t end = all.find("\n## ", start + 1);
  return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> toml_blocks(const std::string& section) {
  std::vector<std::string> out;
  const std::string open = "```toml\n";
  for (std::size_t at = 0; (at = section.find(open, at)) != std::string::npos;) {
    at += open.size();
    // A block without a closing fence runs to the end of the section, and the next search, started
    // from npos, ends the loop.
    const std::size_t close = section.find("```", at);
    out.push_back(section.substr(at, close - at));
    at = close;
  }
  return out;
}

TEST(ReadmeSettings, EveryProviderExampleIsAWorkingSettingsFile) {
  const std::vector<std::string> blocks = toml_blocks(readme_section("Configuring a provider"));
  ASSERT_EQ(blocks.size(), 3u) << "a local server, Anthropic and OpenAI";
  test::TempDir dir;
  std::vector<ProviderKind> kinds;
  for (const auto& block : blocks) {
    const auto path = dir.write("settings.toml", block);
    const SettingsRead read = read_settings_file_checked(path);
    ASSERT_FALSE(read.problem) << *read.problem << "\n" << block;
    const ProviderSettings* active = active_provider_settings(read.settings);
    ASSERT_NE(active, nullptr) << block;
    EXPECT_FALSE(active->base_url.empty()) << block;
    EXPECT_FALSE(active->model.empty()) << block;
    // Every key is written out, also an empty key.
    for (const char* key : {"active_provider", "kind", "base_url", "api_key", "model"})
      EXPECT_NE(block.find(std::string(key) + " = "), std::string::npos) << key << " in\n" << block;
    kinds.push_back(active->kind);
  }
  // The kinds follow the order of the blocks in the README; the local server, first, is of the
  // OpenAi kind.
  EXPECT_EQ(kinds, (std::vector<ProviderKind>{ProviderKind::OpenAi, ProviderKind::Anthropic, ProviderKind::OpenAi}));
}

}  // namespace
}  // namespace orvek::config
