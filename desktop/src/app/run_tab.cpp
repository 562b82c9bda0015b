#include "app/run_tab.hpp"

#include <system_error>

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
  if (app.start_command_input.empty()) app.start_command_input = default_start_command(trimmed_project(app));
}

void refresh_running_apps(App& app) {
  const std::string root = trimmed_project(app);
  std::string notice;
  app.running_apps = process::running_apps(root, &notice);
  if (!notice.empty()) app.screenshot_message = notice;
  if (utf8::trim(app.preview_url).empty()) {
    for (const auto& a : app.running_apps) {
      if (a.url) {
        app.preview_url = *a.url;
        break;
      }
    }
  }
  app.screenshots = host::list_screenshots(root);
}

void run_start_app(App& app) {
  app.screenshot_message = process::start_background(trimmed_project(app), app.start_command_input, false);
  refresh_running_apps(app);
}

void run_open_preview(App& app) {
  const std::string url = utf8::trim(app.preview_url).empty() ? std::string(kDefaultPreviewUrl) : app.preview_url;
  app.screenshot_message = host::open_url_in_browser(url);
}

void run_show_logs(App& app, std::uint32_t pid) {
  app.app_log_text = process::app_logs_tool(trimmed_project(app), pid);
  app.log_pid = pid;
}

void run_reload_logs(App& app) {
  if (app.log_pid) app.app_log_text = process::app_logs_tool(trimmed_project(app), *app.log_pid);
}

void run_open_address(App& app, const std::string& url) { app.screenshot_message = host::open_url_in_browser(url); }

void run_stop_app(App& app, std::uint32_t pid) {
  app.screenshot_message = process::stop_app_tool(trimmed_project(app), pid);
  if (app.log_pid == pid) {
    app.log_pid.reset();
    app.app_log_text.clear();
  }
  refresh_running_apps(app);
}

void run_capture(App& app) {
  const std::string root = trimmed_project(app);
  app.screenshot_message = host::take_screenshot(root);
  app.screenshots = host::list_screenshots(root);
}

void run_open_screenshot(App& app, const std::string& path) {
  app.screenshot_message = host::open_with_default_app(path);
}

std::string running_apps_heading(std::size_t count) { return "Running apps (" + std::to_string(count) + ")"; }
std::string screenshots_heading(std::size_t count) { return "Screenshots (" + std::to_string(count) + ")"; }
std::string logs_heading(std::uint32_t pid) { return "Logs — pid " + std::to_string(pid); }

}  // namespace orvek::desktop
