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

// "💾 Save" (and Ctrl+S on the screen): copies the edit texts into the
// settings and writes them; `settings_save_status` says where to, or why not.
// True when the file was written.
bool save_settings_screen(App& app);

// What Save would store that the settings file does not hold yet, by the
// screen's sections in their order ("Your details", "Budget", "Policy",
// "Providers"); empty when there is nothing to save. The layout and the Work
// folder are saved as they change and never count.
std::vector<std::string> unsaved_settings(const App& app);
// The question of the window's close while some are unsaved.
std::string unsaved_settings_question(const std::vector<std::string>& sections);

// Every edit on the screen: a "Saved to …" line no longer tells the truth.
void settings_edited(App& app);

// Beside a budget field whose text is not blank but sets no cap (not a
// number, or not above 0), so nobody believes a cap is set; none otherwise.
std::optional<std::string> budget_text_note(std::string_view text);

}  // namespace orvek::desktop
