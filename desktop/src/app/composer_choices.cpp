/*
 * Answers the composer's questions about providers and models from the settings and the model
 * catalogue, and writes a choice back through save_settings_change. Each choice is passed as a
 * small edit to a Settings object, which touches one field and leaves the others as they are.
 */
#include "app/composer_choices.hpp"

#include "app/settings_store.hpp"
#include "config/model_catalog.hpp"
#include "config/provider_keys.hpp"
#include "provider/signin.hpp"

namespace orvek::desktop {

const config::ProviderSettings* active_provider(const App& app) { return active_provider(app.conversation); }

const config::ProviderSettings* active_provider(const conversation::ConversationState& conversation) {
  return config::active_provider_settings(conversation.settings);
}

void choose_provider(App& app, const std::string& name) {
  if (name.empty()) return;
  (void)save_settings_change(app, [&name](config::Settings& s) {
    // The file names only an entry it holds: one added on the Settings screen
    // and not saved yet is active for this run of the program only.
    if (s.providers.contains(name)) s.active_provider = name;
  });
}

void choose_model(App& app, const std::string& id) {
  if (!app.conversation.settings.active_provider) return;
  // The active name may point at an entry that is gone, in which case nothing is saved.
  auto it = app.conversation.settings.providers.find(*app.conversation.settings.active_provider);
  if (it == app.conversation.settings.providers.end()) return;
  (void)save_settings_change(app, [name = it->first, &id](config::Settings& s) {
    // Looking the entry up with find keeps a provider missing from these settings from being
    // created, as operator[] would do.
    if (auto entry = s.providers.find(name); entry != s.providers.end()) entry->second.model = id;
  });
}

std::vector<ModelChoice> model_choices(const config::ProviderSettings& entry) {
  std::vector<ModelChoice> out;
  bool listed = false;
  for (const std::string& id : config::models_for_provider(entry)) {
    out.push_back({id, config::model_display_name(id)});
    listed = listed || id == entry.model;
  }
  // A configured model that the catalogue lacks goes last: with a and b listed and c configured,
  // the picker gets a, b, c.
  if (!listed) out.push_back({entry.model, config::model_display_name(entry.model)});
  return out;
}

std::optional<double> input_price_per_mtok(const std::string& model) {
  if (auto prices = config::model_prices(model)) return prices->input_per_mtok;
  return std::nullopt;
}

std::string billing_url() { return provider::site_base_url() + "/billing"; }

}  // namespace orvek::desktop
