/*
 * Changes the policy, the live settings and the patterns' text in memory only; nothing here saves
 * them.
 */
#include "app/policy_panel.hpp"

#include <algorithm>

#include "base/join.hpp"
#include "config/policy.hpp"

namespace orvek::desktop {

bool tool_disabled(const config::Policy& policy, std::string_view name) {
  return std::find(policy.denied_tools.begin(), policy.denied_tools.end(), name) != policy.denied_tools.end();
}

void set_tool_disabled(config::Policy& policy, std::string_view name, bool disabled) {
  auto& tools = policy.denied_tools;
  if (disabled) {
    // Ticking twice must not leave a second copy in the list.
    if (!tool_disabled(policy, name)) tools.emplace_back(name);
    return;
  }
  // The names kept move to the front and the rest is cut off; an absent name changes nothing.
  tools.erase(std::remove(tools.begin(), tools.end(), name), tools.end());
}

void set_ask_permission(App& app, bool on) { app.conversation.settings.ask_permission = on; }

void reset_patterns_to_defaults(App& app) { app.settings_screen.patterns_text = join(config::default_denied_patterns(), "\n"); }

}  // namespace orvek::desktop
