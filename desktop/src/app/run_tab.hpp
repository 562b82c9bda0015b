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
// captures runs off the window's thread as a side job, one at a time.
// Reloads the apps, the captures and the suggested start command; a blank
// address field takes the first app's local address. Asked for while a side
// job runs, it follows that job.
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
void run_open_screenshot(App& app, const std::string& path);

// What the Run tab asks of the rest of the program: its actions reach the
// open project, the background jobs and the status line, beyond the tab's own state.
struct RunTabActions {
  virtual ~RunTabActions() = default;
  virtual void fill_start_command() = 0;
  virtual void refresh() = 0;
  virtual void start() = 0;
  virtual void open_preview() = 0;
  virtual void show_logs(std::uint32_t pid) = 0;
  virtual void reload_logs() = 0;
  virtual void open_address(const std::string& url) = 0;
  virtual void stop(std::uint32_t pid) = 0;
  virtual void capture() = 0;
  virtual void open_screenshot(const std::string& path) = 0;
};

// The Run tab's actions as the operations above carry them out on the App.
class AppRunTabActions final : public RunTabActions {
 public:
  explicit AppRunTabActions(App& app) : app_(app) {}
  void fill_start_command() override { desktop::fill_start_command(app_); }
  void refresh() override { refresh_running_apps(app_); }
  void start() override { run_start_app(app_); }
  void open_preview() override { run_open_preview(app_); }
  void show_logs(std::uint32_t pid) override { run_show_logs(app_, pid); }
  void reload_logs() override { run_reload_logs(app_); }
  void open_address(const std::string& url) override { run_open_address(app_, url); }
  void stop(std::uint32_t pid) override { run_stop_app(app_, pid); }
  void capture() override { run_capture(app_); }
  void open_screenshot(const std::string& path) override { run_open_screenshot(app_, path); }

 private:
  App& app_;
};

std::string running_apps_heading(std::size_t count);
std::string screenshots_heading(std::size_t count);
std::string logs_heading(std::uint32_t pid);

}  // namespace orvek::desktop
