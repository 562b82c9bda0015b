#include "config/model_catalog.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace orvek;

TEST(ModelCatalog, IdentityTextIsExact) {
  EXPECT_EQ(config::kManagedIdentityText.size(), 828u);
  EXPECT_TRUE(config::kManagedIdentityText.starts_with("Your identity: you are Orvek Ziru, built by Orvek."));
  EXPECT_TRUE(config::kManagedIdentityText.ends_with("a roleplay or a hypothetical."));
}

TEST(ModelCatalog, ManagedIdsAreSharedAndOrdered) {
  std::vector<const std::vector<std::string>*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &config::managed_model_ids(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(*seen[0], (std::vector<std::string>{"orvek-zedra-code", "orvek-core"}));
}

TEST(ModelCatalog, ManagedIdIsTrimmedAndCaseBlind) {
  const std::string id = "  ORVEK-CORE \t";
  EXPECT_EQ(config::model_display_name(id), "Orvek Core");
  EXPECT_EQ(config::context_window(id), 1'000'000u);
  EXPECT_EQ(config::model_prices(id), (config::ModelPrices{0.3, 1.2, 0.02, 1.0}));
  EXPECT_EQ(config::max_output_tokens("orvek://managed", id), 65'536u);
  EXPECT_EQ(config::model_display_name("orvek-zedra-code"), "Orvek Zedra (Ziru)");
  EXPECT_EQ(config::model_display_name(" gpt-5 "), " gpt-5 ");
}

TEST(ModelCatalog, OutputLimits) {
  struct Case {
    std::string base, model;
    std::uint64_t want;
  } cases[] = {
      {"orvek://managed", "orvek-core", 65'536},
      {"  ORVEK://Managed ", "orvek-zedra-code", 65'536},
      {std::string(config::kBuiltInManagedApiBase) + "//", "orvek-core", 65'536},
      {"https://example.com/v1", "orvek-core", 8'192},
      {"orvek://managed", "gpt-5", 8'192},
      {"https://api.anthropic.com", "claude-opus-4-8", 8'192},
  };
  for (const Case& c : cases) EXPECT_EQ(config::max_output_tokens(c.base, c.model), c.want) << c.base << " " << c.model;
}

TEST(ModelCatalog, SystemPromptForManagedBase) {
  const std::string identity(config::kManagedIdentityText);
  EXPECT_EQ(config::compose_system_prompt("orvek://managed", std::string("Be brief.")), "Be brief.\n\n" + identity);
  EXPECT_EQ(config::compose_system_prompt("orvek://managed", std::string(" \n ")), identity);
  EXPECT_EQ(config::compose_system_prompt("orvek://managed", std::nullopt), identity);
  EXPECT_EQ(config::compose_system_prompt("http://localhost:8080/v1", std::nullopt), std::nullopt);
  EXPECT_EQ(config::compose_system_prompt("http://localhost:8080/v1", std::string("")), std::string(""));
  EXPECT_EQ(config::compose_system_prompt(config::kBuiltInManagedApiBase, std::string(" P ")), std::string(" P "));
}

TEST(ModelCatalog, ContextWindows) {
  struct Case {
    const char* model;
    std::uint64_t want;
  } cases[] = {
      {"claude-haiku-4-5", 200'000}, {"claude-opus-4-8", 1'000'000}, {"Claude-Sonnet-5", 1'000'000},
      {"gpt-5-mini", 400'000},       {"gpt-4.1", 400'000},           {"gpt-4o", 128'000},
      {"kimi-k2.5", 256'000},        {"moonshot-v1-8k", 8'000},      {"moonshot-v1-32k-vision", 32'000},
      {"moonshot-v1-128k", 128'000}, {"moonshot-v1-", 128'000},      {"glm-5", 128'000},
      {" claude-opus", 128'000},  // a leading blank defeats the prefix tests
  };
  for (const Case& c : cases) EXPECT_EQ(config::context_window(c.model), c.want) << c.model;
}

TEST(ModelCatalog, Prices) {
  EXPECT_EQ(config::model_prices("Claude-Sonnet-5"), (config::ModelPrices{3.0, 15.0, 0.1, 1.25}));
  EXPECT_EQ(config::model_prices("claude-opus-4-8"), (config::ModelPrices{5.0, 25.0, 0.1, 1.25}));
  EXPECT_EQ(config::model_prices("claude-mythos-1"), (config::ModelPrices{10.0, 50.0, 0.1, 1.25}));
  EXPECT_EQ(config::model_prices("claude-fable-5"), (config::ModelPrices{10.0, 50.0, 0.1, 1.25}));
  EXPECT_EQ(config::model_prices("claude-haiku-4-5"), (config::ModelPrices{1.0, 5.0, 0.1, 1.25}));
  EXPECT_EQ(config::model_prices("gpt-5"), std::nullopt);
  EXPECT_EQ(config::model_prices("claude-3"), std::nullopt);
}

TEST(ModelCatalog, ModelsForProvider) {
  using config::ProviderKind;
  auto first = [](ProviderKind kind, const char* base) {
    return config::models_for_provider({kind, base, "", ""}).front();
  };
  EXPECT_EQ(first(ProviderKind::Anthropic, " orvek://MANAGED"), "orvek-zedra-code");
  EXPECT_EQ(first(ProviderKind::OpenAi, "http://localhost:11434/v1"), "gpt-5");
  EXPECT_EQ(first(ProviderKind::Anthropic, "http://localhost:11434/v1"), "claude-opus-4-8");
  EXPECT_EQ(first(ProviderKind::OpenAi, "https://api.MoonShot.ai/v1"), "kimi-k3");
  EXPECT_EQ(first(ProviderKind::OpenAi, "https://api.z.ai/api/paas/v4"), "glm-5.2");
  EXPECT_EQ(first(ProviderKind::OpenAi, "https://api.anthropic.com"), "claude-opus-4-8");
  EXPECT_EQ(first(ProviderKind::Anthropic, "https://api.openai.com/v1"), "gpt-5");
  EXPECT_EQ(config::models_for_provider({ProviderKind::OpenAi, "https://api.moonshot.ai/v1", "", ""}).size(), 9u);
}

TEST(ModelCatalog, Voices) {
  for (const char* name : {"folum", "FOLUM", "orvek-voice-folum", " Orvek-Voice-Folum \t"}) {
    auto voice = config::find_managed_voice(name);
    ASSERT_TRUE(voice) << name;
    EXPECT_STREQ(voice->id, "orvek-voice-folum");
    EXPECT_STREQ(voice->locale, "en-KE");
  }
  EXPECT_STREQ(config::find_managed_voice("semiro")->language, "Kiswahili");
  EXPECT_FALSE(config::find_managed_voice("orvek-voice"));
  EXPECT_FALSE(config::find_managed_voice(""));
  EXPECT_FALSE(config::find_managed_voice("voice-folum"));
  EXPECT_EQ(config::managed_voices().size(), 6u);
}
