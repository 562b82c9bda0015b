#pragma once
// The Run tab: the project's background apps (start, stop, logs, open in the
// browser), the preview address and the screen captures. Each action leaves
// its reply in `screenshot_message`, shown as the operation gave it.
#include <cstdint>
#include <string>

#include "app/app.hpp"

namespace orvek::desktop {

inline constexpr const char* kDefaultPreviewUrl = "http://localhost:3000";
inline constexpr const char* kNothingRunning = "Nothing running. Start the app above — or the agent will.";

// The command a project suggests for running it: a Run-kind command of its
// marker files, else "npm run dev" beside a package.json, else nothing.
std::string default_start_command(const std::string& root);
// Fills an empty command field with that suggestion (blanks count as typed).
void fill_start_command(App& app);

// Reloads the apps and the captures; a blank address field takes the first
// app's local address.
void refresh_running_apps(App& app);
// "▶ Start": the command exactly as typed, then a refresh whatever the reply.
void run_start_app(App& app);
// "🖥 Open in browser": the default address when the field is blank.
void run_open_preview(App& app);
void run_show_logs(App& app, std::uint32_t pid);
void run_reload_logs(App& app);
void run_open_address(App& app, const std::string& url);
// Closes the log view of that app, then refreshes the list.
void run_stop_app(App& app, std::uint32_t pid);
// Stop app and the screen capture run off the window's thread, one at a
// time; the reply says they are working until they end.
void run_capture(App& app);
bool run_tab_busy(const App& app);
void take_run_tab_result(App& app, RunTabResult result);
void run_open_screenshot(App& app, const std::string& path);

std::string running_apps_heading(std::size_t count);
std::string screenshots_heading(std::size_t count);
std::string logs_heading(std::uint32_t pid);

}  // namespace orvek::desktop
