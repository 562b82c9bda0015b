#pragma once
// The Settings screen's edit texts and its Save: the details, the two budget
// caps and the blocked command patterns are edited as text and reach the
// settings only when the user saves.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"

namespace orvek::desktop {

inline constexpr const char* kSettingsTitle = "Settings";
inline constexpr const char* kSettingsNote =
    "Stored per-user in your config directory (never in the project), because it holds API keys.";

// A budget cap as typed: blanks around it and any leading "$" ignored; a
// number greater than zero is the cap, anything else (blank, not a number,
// "12,5", 0, negative) is no cap.
std::optional<double> parse_money_limit(std::string_view text);

// One pattern per line, each trimmed; blank lines dropped, order and
// duplicates kept.
std::vector<std::string> split_patterns(std::string_view text);

// "💾 Save": copies the edit texts into the settings and writes them;
// `settings_save_status` says where to, or why not.
void save_settings_screen(App& app);

}  // namespace orvek::desktop
