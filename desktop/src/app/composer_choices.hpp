#pragma once
// The composer's provider and model pickers (what they offer, and the choice
// made there, saved at once) and the model figures its context line shows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace orvek::desktop {

// The active provider's entry, or null when none is active or it is missing.
const config::ProviderSettings* active_provider(const App& app);
const config::ProviderSettings* active_provider(const conversation::ConversationState& conversation);

// Makes `name` the active provider and saves the settings; a failed save
// keeps the choice for this run.
void choose_provider(App& app, const std::string& name);
// Gives the active provider the model `id` and saves the settings the same
// way; nothing without an active provider.
void choose_model(App& app, const std::string& id);

struct ModelChoice {
  std::string id;
  std::string label;  // the name the picker shows
};
// The models the provider offers, the one it is set to among them even when
// the catalogue does not list it.
std::vector<ModelChoice> model_choices(const config::ProviderSettings& entry);

// The model's input price per million tokens, if the catalogue prices it.
std::optional<double> input_price_per_mtok(const std::string& model);

// The account's billing page on the Orvek site.
std::string billing_url();

}  // namespace orvek::desktop
