/*
 * Edits the provider entries in the App's settings and puts each entry into words for the Settings
 * screen. The edits keep the active provider pointing at a listed entry: adding to an empty list
 * sets it, switching checks the name first, and removing the active entry picks another or none.
 * Adding and removing end by refreshing the account, whose recorded key problems managed_access
 * reads afterwards. The label and model lookups change nothing.
 */
#include "app/provider_list.hpp"

#include "app/account_panel.hpp"
#include "base/utf8.hpp"
#include "config/model_catalog.hpp"
#include "config/provider_keys.hpp"

namespace orvek::desktop {

const std::vector<PresetChoice>& offered_presets() {
  static const std::vector<PresetChoice> presets = {{"orvek", "Orvek (managed)"},
                                                    {"anthropic", "Anthropic"},
                                                    {"openai", "OpenAI"},
                                                    {"kimi", "Kimi"},
                                                    {"zai", "z.ai / GLM"}};
  return presets;
}

std::string provider_kind_label(std::string_view key) {
  for (const PresetChoice& p : offered_presets()) {
    if (key == p.key) return p.label;
  }
  return "Custom";
}

std::string wire_format_label(config::ProviderKind kind) {
  return kind == config::ProviderKind::Anthropic ? "Anthropic" : "OpenAI-compatible";
}

void add_provider(App& app) {
  // The preset is looked up before the name, so an unknown kind ends here with the list and the
  // error text untouched.
  std::optional<config::ProviderSettings> preset = config::provider_preset(app.settings_screen.new_provider_kind);
  if (!preset) return;
  std::string name(utf8::trim(app.settings_screen.new_provider_name));
  // With kind "kimi" and a name of spaces the entry is listed as "kimi"; a second such add is then
  // refused as taken.
  if (name.empty()) name = app.settings_screen.new_provider_kind;
  if (app.conversation.settings.providers.contains(name)) {
    app.settings_screen.new_provider_error = provider_name_taken_text(name);
    return;
  }
  app.settings_screen.new_provider_error.clear();
  // Has to be read before the insertion below, after which the list is never empty.
  const bool was_empty = app.conversation.settings.providers.empty();
  app.conversation.settings.providers[name] = std::move(*preset);
  if (was_empty) app.conversation.settings.active_provider = name;
  app.settings_screen.new_provider_name.clear();
  refresh_account(app);
}

std::string provider_name_taken_text(const std::string& name) {
  return "A provider named “" + name + "” is already listed — type another name, or remove that entry first.";
}

void set_active_provider(App& app, const std::string& name) {
  if (app.conversation.settings.providers.count(name) != 0) app.conversation.settings.active_provider = name;
}

void remove_provider(App& app, const std::string& name) {
  // An unlisted name erases nothing, so the active entry stays and the account is not refreshed.
  if (app.conversation.settings.providers.erase(name) == 0) return;
  if (app.conversation.settings.active_provider == name) {
    if (app.conversation.settings.providers.empty()) {
      app.conversation.settings.active_provider.reset();
    } else {
      app.conversation.settings.active_provider = app.conversation.settings.providers.begin()->first;
    }
  }
  refresh_account(app);
}

std::string model_picker_text(const config::ProviderSettings& entry) {
  return entry.model.empty() ? std::string(kChooseModel) : config::model_display_name(entry.model);
}

std::vector<ModelOption> model_options(const config::ProviderSettings& entry) {
  std::vector<ModelOption> out;
  for (const std::string& id : config::models_for_provider(entry)) {
    ModelOption option{id, config::model_display_name(id), {}};
    // An id that matches no managed row keeps its empty tooltip.
    for (const config::ManagedModel& row : config::managed_models()) {
      if (id == row.id) option.tooltip = row.description;
    }
    out.push_back(std::move(option));
  }
  return out;
}

bool is_managed_entry(const config::ProviderSettings& entry) { return config::is_managed_base(entry.base_url); }


ManagedAccess managed_access(const AccountState& account, const std::string& name) {
  auto problem = account.managed_key_problems.find(name);
  // Access counts as active unless a problem is recorded under this name.
  if (problem == account.managed_key_problems.end()) return {true, {}};
  return {false, problem->second};
}

}  // namespace orvek::desktop
