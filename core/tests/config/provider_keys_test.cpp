#include "config/provider_keys.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "config/settings.hpp"
#include "env_guard.hpp"
#include "support/temp_dir.hpp"

namespace orvek::config {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

const std::string kToken = std::string(kAccessTokenPrefix) + "abcDEF0123456789xyz";  // 30 bytes

ProviderSettings managed(std::string key) { return {ProviderKind::OpenAi, kManagedBaseUrl, std::move(key), "orvek-core"}; }

TEST(ProviderEntries, ManagedBaseAndActiveEntry) {
  EXPECT_TRUE(is_managed_base("orvek://managed"));
  EXPECT_TRUE(is_managed_base("  ORVEK://MANAGED\t"));
  EXPECT_FALSE(is_managed_base("orvek://managed/"));
  EXPECT_FALSE(is_managed_base("https://api.orvek.example/v1"));
  EXPECT_FALSE(is_managed_base(""));

  Settings s;
  s.providers["Work"] = {ProviderKind::OpenAi, "b", "", "m"};
  EXPECT_EQ(active_provider_settings(s), nullptr);
  s.active_provider = "work";
  EXPECT_EQ(active_provider_settings(s), nullptr);
  s.active_provider = "Work";
  ASSERT_NE(active_provider_settings(s), nullptr);
  EXPECT_EQ(active_provider_settings(s)->base_url, "b");
}

TEST(ProviderEntries, Presets) {
  struct Case {
    const char* key;
    ProviderKind kind;
    const char* path_suffix;
    const char* model;
  };
  const Case cases[] = {
      {"zai", ProviderKind::OpenAi, "/api/paas/v4", "glm-5.2"},
      {"kimi", ProviderKind::OpenAi, "/v1", "kimi-k3"},
      {"openai", ProviderKind::OpenAi, "/v1", "gpt-5"},
      {"anthropic", ProviderKind::Anthropic, ".com", "claude-opus-4-8"},
  };
  for (const auto& c : cases) {
    auto p = provider_preset(c.key);
    ASSERT_TRUE(p.has_value()) << c.key;
    EXPECT_EQ(p->kind, c.kind) << c.key;
    EXPECT_TRUE(p->base_url.starts_with("https://")) << c.key;
    EXPECT_TRUE(p->base_url.ends_with(c.path_suffix)) << p->base_url;
    EXPECT_EQ(p->model, c.model);
    EXPECT_EQ(p->api_key, "");
  }
  auto orvek = provider_preset("orvek");
  ASSERT_TRUE(orvek.has_value());
  EXPECT_EQ(*orvek, (ProviderSettings{ProviderKind::OpenAi, "orvek://managed", "", "orvek-zedra-code"}));
  for (const char* unknown : {"Kimi", "z.ai", "", "ANTHROPIC"}) EXPECT_FALSE(provider_preset(unknown)) << unknown;
}

TEST(ProviderEntries, AccessTokenForm) {
  const std::string prefix(kAccessTokenPrefix);
  EXPECT_EQ(prefix.size(), 11u);
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {kToken, true},
      {"  " + kToken + "\n", true},
      {prefix + std::string(17, 'a'), true},   // exactly 28 bytes
      {prefix + std::string(16, 'a'), false},  // 27 bytes
      {prefix + std::string(16, 'a') + "-", false},
      {prefix + "aaaaaaaa aaaaaaaaa", false},
      {"ORVEK" + prefix.substr(5) + std::string(20, 'a'), false},
      {"sk-" + std::string(40, 'a'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_access_token(c.text), c.ok) << c.text;
}

TEST(ProviderEntries, EnvFileLines) {
  struct Case {
    const char* text;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"ORVEK_API_KEY=abc", "abc"},
      {"export ORVEK_API_KEY = 'abc'\r\n", "abc"},
      {"  ORVEK_API_KEY = \" spaced \" ", " spaced "},
      {"ORVEK_API_KEY='abc\"", "'abc\""},
      {"ORVEK_API_KEY=abc # note", "abc # note"},
      {"orvek_api_key=abc", std::nullopt},
      {"# ORVEK_API_KEY=abc", std::nullopt},
      {"ORVEK_API_KEY\nOTHER=1", std::nullopt},
      {"ORVEK_API_KEY=\nORVEK_API_KEY=''\nORVEK_API_KEY=second", "second"},
      {"export  ORVEK_API_KEY=x", "x"},  // the name is trimmed after "export "
      {"exportORVEK_API_KEY=x", std::nullopt},
      {"ORVEK_API_KEY='", "'"},
  };
  for (const auto& c : cases) EXPECT_EQ(env_file_key(c.text), c.key) << c.text;
}

// A temporary configuration folder and current folder, with ORVEK_API_KEY unset.
class KeyLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("APPDATA");
    env_.unset("XDG_CONFIG_HOME");
    env_.set("HOME", (dir_ / "home").string());
    env_.unset("ORVEK_API_KEY");
    stdfs::create_directories(dir_ / "cwd");
    old_cwd_ = stdfs::current_path();
    stdfs::current_path(dir_ / "cwd");
  }
  void TearDown() override { stdfs::current_path(old_cwd_); }
  stdfs::path config_env() const { return dir_ / "home" / ".config" / "orvek-ziru" / ".env"; }

  TempDir dir_;
  test::EnvGuard env_;
  stdfs::path old_cwd_;
};

TEST_F(KeyLookup, OtherProvidersUseTheStoredKeyAsItIs) {
  env_.set("ORVEK_API_KEY", kToken);
  ProviderSettings p{ProviderKind::OpenAi, "https://api.openai.com/v1", "sk-abc ", "gpt-5"};
  EXPECT_EQ(resolve_api_key(p), "sk-abc ");
  EXPECT_FALSE(managed_sign_in_problem(p));
  p.api_key = "";
  EXPECT_EQ(resolve_api_key(p), "");
  EXPECT_FALSE(managed_sign_in_problem(p));
}

TEST_F(KeyLookup, ManagedKeyFromSettingsIsTrimmed) {
  EXPECT_EQ(resolve_api_key(managed("  " + kToken + " ")), kToken);
  EXPECT_FALSE(managed_sign_in_problem(managed(kToken)));
}

TEST_F(KeyLookup, EnvironmentVariableBeatsAWrongStoredKey) {
  env_.set("ORVEK_API_KEY", kToken);
  auto p = managed("sk-other-provider");
  EXPECT_EQ(resolve_api_key(p), kToken);
  auto c = api_key_candidates(p);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].source, KeySource{SettingsKey{}});
  EXPECT_EQ(c[1].source, KeySource{EnvironmentVariable{}});
  env_.set("ORVEK_API_KEY", "   ");
  EXPECT_EQ(api_key_candidates(p).size(), 1u);
}

TEST_F(KeyLookup, DotEnvInCurrentFolder) {
  dir_.write("cwd/.env", "# keys\nexport ORVEK_API_KEY = '" + kToken + "'\n");
  EXPECT_EQ(resolve_api_key(managed("")), kToken);
}

TEST_F(KeyLookup, FirstDotEnvWithAKeyEndsTheSearch) {
  dir_.write("cwd/.env", "ORVEK_API_KEY=not-a-token\n");
  stdfs::create_directories(config_env().parent_path());
  std::ofstream(config_env()) << "ORVEK_API_KEY=" << kToken << "\n";
  auto p = managed("");
  EXPECT_EQ(resolve_api_key(p), "");
  auto c = api_key_candidates(p);
  ASSERT_EQ(c.size(), 1u);
  const auto problem = managed_sign_in_problem(p);
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, (dir_ / "cwd" / ".env").string() +
                          " holds a credential that is not an Orvek access token (they start with `" +
                          std::string(kAccessTokenPrefix) + "`). Sign in to replace it.");

  // Without a key line in the current folder's file, the configuration folder's counts.
  dir_.write("cwd/.env", "ORVEK_API_KEY=\n");
  EXPECT_EQ(resolve_api_key(p), kToken);
  EXPECT_EQ(api_key_candidates(p).at(0).source, KeySource{EnvFile{config_env()}});
}

TEST_F(KeyLookup, SignInProblemTexts) {
  EXPECT_EQ(managed_sign_in_problem(managed("")),
            std::optional<std::string>("Not activated — sign in to use Orvek Zedra and Orvek Core."));
  EXPECT_EQ(managed_sign_in_problem(managed("sk-wrong")),
            std::optional<std::string>("Settings holds a credential that is not an Orvek access token (they "
                                       "start with `" + std::string(kAccessTokenPrefix) +
                                       "`). Sign in to replace it."));
  env_.set("ORVEK_API_KEY", "wrong");
  EXPECT_TRUE(managed_sign_in_problem(managed(""))->starts_with("$ORVEK_API_KEY holds"));
}

TEST_F(KeyLookup, UnreadableDotEnvIsSkipped) {
  dir_.write("cwd/.env", "ORVEK_API_KEY=\xff\xfe\n");
  stdfs::create_directories(config_env().parent_path());
  std::ofstream(config_env()) << "ORVEK_API_KEY=" << kToken << "\n";
  EXPECT_EQ(resolve_api_key(managed("")), kToken);
}

}  // namespace
}  // namespace orvek::config
