#include "app/run_tab.hpp"

#include <system_error>

#include "app/jobs.hpp"
#include "base/utf8.hpp"
#include "host/opener.hpp"
#include "host/screenshot.hpp"
#include "intel/profile.hpp"
#include "process/background.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

std::string default_start_command(const std::string& root) {
  // The marker files that suggest commands sit at the project's top, so one
  // listing of it answers without walking the whole tree on every look.
  std::vector<intel::ProjectMarker> markers;
  std::error_code ec;
  for (stdfs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const stdfs::path name = it->path().filename();
    if (auto id = intel::marker_for_file(name)) markers.push_back({std::string(*id), name});
  }
  for (const auto& c : intel::suggested_commands(markers)) {
    if (c.kind == intel::CommandKind::Run) return c.command;
  }
  std::error_code exists_ec;
  if (stdfs::exists(stdfs::path(root) / "package.json", exists_ec)) return "npm run dev";
  return {};
}

void fill_start_command(App& app) {
  if (app.run_tab.start_command_input.empty()) app.run_tab.start_command_input = default_start_command(trimmed_project(app));
}

void refresh_running_apps(App& app) {
  const std::string root = trimmed_project(app);
  // A notice about the record of started apps (one moved aside) replaces the reply.
  std::string notice;
  RunTabResult now{app.run_tab.screenshot_message, process::running_apps(root, &notice), host::list_screenshots(root)};
  if (!notice.empty()) now.message = std::move(notice);
  take_run_tab_result(app, std::move(now));
}

void run_start_app(App& app) {
  app.run_tab.screenshot_message = process::start_background(trimmed_project(app), app.run_tab.start_command_input, false);
  refresh_running_apps(app);
}

void run_open_preview(App& app) {
  const std::string url = utf8::trim(app.run_tab.preview_url).empty() ? std::string(kDefaultPreviewUrl) : app.run_tab.preview_url;
  app.run_tab.screenshot_message = host::open_url_in_browser(url);
}

void run_show_logs(App& app, std::uint32_t pid) {
  app.run_tab.app_log_text = process::app_logs_tool(trimmed_project(app), pid);
  app.run_tab.log_pid = pid;
}

void run_reload_logs(App& app) {
  if (app.run_tab.log_pid) app.run_tab.app_log_text = process::app_logs_tool(trimmed_project(app), *app.run_tab.log_pid);
}

void run_open_address(App& app, const std::string& url) { app.run_tab.screenshot_message = host::open_url_in_browser(url); }

namespace {

// A Run tab action off the window's thread: its reply, then the apps and
// captures as they are after it. One at a time.
void start_run_tab_job(App& app, std::function<std::string(const std::string& root)> action) {
  const bool started = start_job_in(app, JobSlot::Side, [root = trimmed_project(app), action = std::move(action)](
                                                            const JobNote&) -> JobResult {
    std::string message = action(root);
    std::string notice;
    auto apps = process::running_apps(root, &notice);
    if (!notice.empty()) message += "\n" + notice;
    return RunTabResult{std::move(message), std::move(apps), host::list_screenshots(root)};
  });
  app.run_tab.screenshot_message = started ? kWorkingStatus : kStillBusy;
}

}  // namespace

void run_stop_app(App& app, std::uint32_t pid) {
  if (app.run_tab.log_pid == pid) {
    app.run_tab.log_pid.reset();
    app.run_tab.app_log_text.clear();
  }
  start_run_tab_job(app, [pid](const std::string& root) { return process::stop_app_tool(root, pid); });
}

void run_capture(App& app) {
  start_run_tab_job(app, [](const std::string& root) { return host::take_screenshot(root); });
}

bool run_tab_busy(const App& app) { return slot_busy(app, JobSlot::Side); }

void take_run_tab_result(App& app, RunTabResult result) {
  app.run_tab.screenshot_message = std::move(result.message);
  app.run_tab.running_apps = std::move(result.apps);
  app.run_tab.screenshots = std::move(result.screenshots);
  if (utf8::trim(app.run_tab.preview_url).empty()) {
    for (const auto& a : app.run_tab.running_apps) {
      if (a.url) {
        app.run_tab.preview_url = *a.url;
        break;
      }
    }
  }
}

void run_open_screenshot(App& app, const std::string& path) {
  app.run_tab.screenshot_message = host::open_with_default_app(path);
}

std::string running_apps_heading(std::size_t count) { return "Running apps (" + std::to_string(count) + ")"; }
std::string screenshots_heading(std::size_t count) { return "Screenshots (" + std::to_string(count) + ")"; }
std::string logs_heading(std::uint32_t pid) { return "Logs — pid " + std::to_string(pid); }

}  // namespace orvek::desktop
