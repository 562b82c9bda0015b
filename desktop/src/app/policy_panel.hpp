#pragma once
// The Settings screen's policy section: the tools the user may switch off,
// the ask-permission switch and the blocked command patterns' text. The tool
// boxes and the switch change the live settings, so the next run follows
// them before any save; the patterns count only after Save.
#include <array>
#include <string_view>

#include "app/app.hpp"

namespace orvek::desktop {

inline constexpr std::array<const char*, 10> kPolicyToolNames = {
    "run_command", "install_tool", "git", "start_app", "stop_app",
    "write_file",  "edit_file",    "http_get", "open_url", "screenshot"};

// Whether the list holds exactly this name (letter case counts here; the
// run's own check ignores it).
bool tool_disabled(const config::Policy& policy, std::string_view name);
// Ticking appends the name; unticking removes every exact copy of it.
void set_tool_disabled(config::Policy& policy, std::string_view name, bool disabled);

// The switch: read by the send step from the live settings when a request
// starts, so it counts from the next run on.
void set_ask_permission(App& app, bool on);

// "Reset to safe defaults": the patterns' text becomes the built-in twelve.
void reset_patterns_to_defaults(App& app);

}  // namespace orvek::desktop
