#include "app/composer_choices.hpp"

#include "config/model_catalog.hpp"
#include "config/provider_keys.hpp"
#include "provider/endpoint.hpp"
#include "provider/signin.hpp"

namespace orvek::desktop {

const config::ProviderSettings* active_provider(const App& app) {
  return config::active_provider_settings(app.settings);
}

void choose_provider(App& app, const std::string& name) {
  if (name.empty()) return;
  app.settings.active_provider = name;
  (void)config::save_settings(app.settings);
}

void choose_model(App& app, const std::string& id) {
  if (!app.settings.active_provider) return;
  auto it = app.settings.providers.find(*app.settings.active_provider);
  if (it == app.settings.providers.end()) return;
  it->second.model = id;
  (void)config::save_settings(app.settings);
}

std::vector<ModelChoice> model_choices(const config::ProviderSettings& entry) {
  std::vector<ModelChoice> out;
  bool listed = false;
  for (const std::string& id : provider::models_for_provider(entry)) {
    out.push_back({id, provider::model_display_name(id)});
    listed = listed || id == entry.model;
  }
  if (!listed) out.push_back({entry.model, provider::model_display_name(entry.model)});
  return out;
}

std::uint64_t context_window_of(const config::ProviderSettings& entry) {
  if (provider::is_local_endpoint(entry.base_url)) {
    if (auto probed = provider::probe_local_context_window(
            provider::ProviderEndpoint{entry.base_url, config::resolve_api_key(entry), entry.kind})) {
      if (*probed != 0) return *probed;
    }
  }
  return provider::context_window(entry.model);
}

std::optional<double> input_price_per_mtok(const std::string& model) {
  if (auto prices = provider::model_prices(model)) return prices->input_per_mtok;
  return std::nullopt;
}

std::string billing_url() { return provider::site_base_url() + "/billing"; }

}  // namespace orvek::desktop
