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
// Lists the folder: run it off the window's thread.
std::string default_start_command(const std::string& root);
// Fills an empty command field with the suggestion the last refresh found
// for this project (blanks count as typed).
void fill_start_command(App& app);

// Everything below that reads or changes the project's apps, logs or
// captures runs off the window's thread in the side slot, one at a time.
// Reloads the apps, the captures and the suggested start command; a blank
// address field takes the first app's local address. Asked for while the
// slot is taken, it follows what holds the slot.
void refresh_running_apps(App& app);
// "▶ Start": the command exactly as typed, then a refresh whatever the reply.
void run_start_app(App& app);
// "🖥 Open in browser": the default address when the field is blank.
void run_open_preview(App& app);
// "Logs" and the log view's "⟳": the view shows the app's log once read.
void run_show_logs(App& app, std::uint32_t pid);
void run_reload_logs(App& app);
void run_open_address(App& app, const std::string& url);
// Closes the log view of that app, then refreshes the list.
void run_stop_app(App& app, std::uint32_t pid);
// Start, Stop and the screen capture say they are working until they end;
// any action asked for meanwhile is refused with kStillBusy.
void run_capture(App& app);
bool run_tab_busy(const App& app);
// What a side job read for a project that is no longer the open one is
// dropped; its reply still shows.
void take_run_tab_result(App& app, RunTabResult result);
void take_run_log_result(App& app, RunLogResult result);
// Starts the refresh asked for while the side slot was taken, once it is free.
void follow_run_refresh(App& app);
void run_open_screenshot(App& app, const std::string& path);

std::string running_apps_heading(std::size_t count);
std::string screenshots_heading(std::size_t count);
std::string logs_heading(std::uint32_t pid);

}  // namespace orvek::desktop
