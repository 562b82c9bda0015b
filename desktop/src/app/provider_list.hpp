#pragma once
// The Settings screen's provider editor: adding entries from presets, making
// one active, removing one, and what each entry's block offers. Every change
// is made on the App's settings at once; Save writes them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"

namespace orvek::desktop {

struct PresetChoice {
  const char* key;
  const char* label;
};
// The five presets the kind box offers, in its order.
const std::vector<PresetChoice>& offered_presets();
// "Orvek (managed)", "Anthropic", …; "Custom" for any other key.
std::string provider_kind_label(std::string_view key);
// "Anthropic" or "OpenAI-compatible".
std::string wire_format_label(config::ProviderKind kind);

// "Add": a fresh preset under the typed name (trimmed), or under the preset's
// key when none is typed. The first entry of an empty list becomes active.
// The name field is emptied. A name already listed is refused, with the
// reason in `new_provider_error`, and the entry of that name, key and all,
// stays as it is.
void add_provider(App& app);
std::string provider_name_taken_text(const std::string& name);
// "Set active".
void set_active_provider(App& app, const std::string& name);
// "Remove", without asking. When the active entry goes, the first remaining
// name becomes active (none when the list is empty).
void remove_provider(App& app, const std::string& name);

// The model box: the display name of the model, or "choose…" when none is set.
inline constexpr const char* kChooseModel = "choose…";
std::string model_picker_text(const config::ProviderSettings& entry);
struct ModelOption {
  std::string id;
  std::string label;    // the display name
  std::string tooltip;  // a managed model's description, else empty
};
// The models the entry's service offers, in order.
std::vector<ModelOption> model_options(const config::ProviderSettings& entry);

// Whether the entry is the managed service's (its block has no connection fields).
bool is_managed_entry(const config::ProviderSettings& entry);

// The managed entry's "Access" row, as refresh_account last found it.
struct ManagedAccess {
  bool active = false;
  std::string problem;  // why it is not activated; empty when active
};
ManagedAccess managed_access(const AccountState& account, const std::string& name);

}  // namespace orvek::desktop
