/*
 * Picks a provider and a model on an app over the fixture's private settings folder and reads the
 * result back from disk, then checks that the list of models offered for a provider entry holds
 * the configured model exactly once.
 */
#include "app/composer_choices.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/settings_form.hpp"
#include "app_fixture.hpp"

namespace orvek::desktop {
namespace {

TEST_F(AppTest, PickerChoicesAreSavedAtOnce) {
  App app = make_app();
  app.conversation.settings.providers["local"] = {config::ProviderKind::OpenAi, "http://127.0.0.1:1/v1", "", "my-model"};
  app.conversation.settings.providers["other"] = {config::ProviderKind::Anthropic, "https://api.anthropic.com", "sk", "m"};
  ASSERT_TRUE(save_settings_screen(app));  // the entries as the Settings screen saves them
  EXPECT_EQ(active_provider(app), nullptr);
  choose_model(app, "ignored");  // no provider is active yet
  EXPECT_EQ(app.conversation.settings.providers["local"].model, "my-model");

  choose_provider(app, "local");
  ASSERT_NE(active_provider(app), nullptr);
  EXPECT_EQ(active_provider(app)->model, "my-model");
  choose_model(app, "gpt-x");
  // This reads the settings from disk, and nothing saved them after the two choices, so the picks
  // must have written them by themselves.
  const config::Settings saved = saved_settings();
  EXPECT_EQ(saved.active_provider, "local");
  EXPECT_EQ(saved.providers.at("local").model, "gpt-x");
  EXPECT_EQ(saved.providers.at("other").model, "m");

  choose_provider(app, "");  // the placeholder row chooses nothing
  EXPECT_EQ(app.conversation.settings.active_provider, "local");
}

TEST(ComposerChoices, TheConfiguredModelIsAlwaysOffered) {
  const config::ProviderSettings entry{config::ProviderKind::OpenAi, "https://api.openai.com/v1", "sk", "not-listed"};
  const auto choices = model_choices(entry);
  // More than one choice is needed, since the step below takes the front one as a listed model.
  ASSERT_GT(choices.size(), 1u);
  EXPECT_EQ(std::count_if(choices.begin(), choices.end(), [](const ModelChoice& c) { return c.id == "not-listed"; }),
            1);
  // Configuring an id that is already in the list leaves no need for the extra `not-listed` row,
  // so the count drops by one.
  auto listed = entry;
  listed.model = choices.front().id;
  EXPECT_EQ(model_choices(listed).size(), choices.size() - 1) << "a listed model is not added twice";
}

}  // namespace
}  // namespace orvek::desktop
