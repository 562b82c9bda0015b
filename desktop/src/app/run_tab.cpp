/*
 * Starts, stops and lists a project's background apps, reads their logs and takes screen captures
 * without holding up the window. An action starts a side job that works on copied values. The job
 * ends in an ApplyStep, which passes what was read to take_run_tab_result or take_run_log_result
 * to be stored in app.run_tab. Results carry the root they were read for, so those of a project
 * left meanwhile do not replace the open one's. Opening an address or a capture calls the host
 * directly, with no job.
 */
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
  // With an error code the listing does not throw: a missing or unreadable folder just ends the
  // loop, and the markers found until then still count.
  for (stdfs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const stdfs::path name = it->path().filename();
    if (auto id = intel::marker_for_file(name)) markers.push_back({std::string(*id), name});
  }
  // The first Run command in the given order wins. A project whose markers suggest none still
  // reaches the package.json test below.
  for (const auto& c : intel::suggested_commands(markers)) {
    if (c.kind == intel::CommandKind::Run) return c.command;
  }
  std::error_code exists_ec;
  if (stdfs::exists(stdfs::path(root) / "package.json", exists_ec)) return "npm run dev";
  return {};
}

// The suggestion is stored with the root it was read for, so after a switch of project the field
// is not filled with the previous project's command.
void fill_start_command(App& app) {
  if (!app.run_tab.start_command_input.empty()) return;
  if (app.run_tab.start_suggestion.first == trimmed_project(app)) app.run_tab.start_command_input = app.run_tab.start_suggestion.second;
}

namespace {

// The apps and captures of `root` after an action that replied `message`.
RunTabResult read_run_tab(const std::string& root, std::optional<std::string> message) {
  // A notice about the record of started apps (one moved aside) goes with the reply.
  std::string notice;
  // running_apps writes into `notice` here, so it can be tested only afterwards. A notice goes on
  // a line of its own below the action's reply; on a plain refresh it becomes the message itself.
  RunTabResult out{root, std::move(message), process::running_apps(root, &notice), host::list_screenshots(root),
                   default_start_command(root)};
  if (!notice.empty()) out.message = out.message ? *out.message + "\n" + notice : notice;
  return out;
}

// The step moves the result out of its own capture, hence `mutable`, and can be applied only once.
ApplyStep show_run_tab(RunTabResult result) {
  return [result = std::move(result)](App& a) mutable { take_run_tab_result(a, std::move(result)); };
}

// A Run tab job of the side kind; one asked for while a side job runs is
// refused, and the reply line says so.
bool start_run_tab_job(App& app, std::function<ApplyStep(const std::string& root)> body) {
  if (run_tab_busy(app)) {
    app.run_tab.screenshot_message = kStillBusy;
    return false;
  }
  // The root is copied when the job is asked for, since the user may open another project while it
  // runs.
  start_job(app, JobKind::Side,
            [root = trimmed_project(app), body = std::move(body)](const JobContext&) { return body(root); });
  return true;
}

// An action whose reply the tab shows with the apps and captures after it;
// the reply line says it works until then.
bool start_run_tab_action(App& app, std::function<std::string(const std::string& root)> action) {
  // The action is evaluated as an argument, before read_run_tab lists anything, so the lists
  // already reflect it.
  const bool started = start_run_tab_job(app, [action = std::move(action)](const std::string& root) {
    return show_run_tab(read_run_tab(root, action(root)));
  });
  // Set only for an accepted job; otherwise it would overwrite the refusal start_run_tab_job has
  // just put there.
  if (started) app.run_tab.screenshot_message = kWorkingStatus;
  return started;
}

void start_log_read(App& app, std::uint32_t pid) {
  start_run_tab_job(app, [pid](const std::string& root) -> ApplyStep {
    return [log = RunLogResult{root, pid, process::app_logs_tool(root, pid)}](App& a) mutable {
      take_run_log_result(a, std::move(log));
    };
  });
}

}  // namespace

// Goes to start_job directly, past the busy test, so a refresh is not refused while another side
// job runs.
void refresh_running_apps(App& app) {
  start_job(app, JobKind::Side, [root = trimmed_project(app)](const JobContext&) {
    return show_run_tab(read_run_tab(root, std::nullopt));
  });
}

void run_start_app(App& app) {
  start_run_tab_action(app, [command = app.run_tab.start_command_input](const std::string& root) {
    return process::start_background(root, command, false);
  });
}

void run_open_preview(App& app) {
  const std::string url = utf8::trim(app.run_tab.preview_url).empty() ? std::string(kDefaultPreviewUrl) : app.run_tab.preview_url;
  app.run_tab.screenshot_message = host::open_url_in_browser(url);
}

void run_show_logs(App& app, std::uint32_t pid) { start_log_read(app, pid); }

void run_reload_logs(App& app) {
  if (app.run_tab.log_pid) start_log_read(app, *app.run_tab.log_pid);
}

void run_open_address(App& app, const std::string& url) { app.run_tab.screenshot_message = host::open_url_in_browser(url); }

// The log view closes once the stop is accepted, without waiting for its result. A refused stop
// leaves it open, as does stopping an app other than the one shown.
void run_stop_app(App& app, std::uint32_t pid) {
  if (!start_run_tab_action(app, [pid](const std::string& root) { return process::stop_app_tool(root, pid); })) return;
  if (app.run_tab.log_pid == pid) {
    app.run_tab.log_pid.reset();
    app.run_tab.app_log_text.clear();
  }
}

void run_capture(App& app) {
  start_run_tab_action(app, [](const std::string& root) { return host::take_screenshot(root); });
}

bool run_tab_busy(const App& app) { return job_busy(app, JobKind::Side); }

// The reply is taken before the root is compared: after a switch of project the lists are dropped,
// but the working status must still give way to the reply.
void take_run_tab_result(App& app, RunTabResult result) {
  if (result.message) app.run_tab.screenshot_message = std::move(*result.message);
  if (result.root != trimmed_project(app)) return;
  app.run_tab.running_apps = std::move(result.apps);
  app.run_tab.screenshots = std::move(result.screenshots);
  app.run_tab.start_suggestion = {std::move(result.root), std::move(result.start_suggestion)};
  // Apps without an address are skipped. Once filled, the field is no longer blank, so later
  // refreshes keep what it holds.
  if (utf8::trim(app.run_tab.preview_url).empty()) {
    for (const auto& a : app.run_tab.running_apps) {
      if (a.url) {
        app.run_tab.preview_url = *a.url;
        break;
      }
    }
  }
}

void take_run_log_result(App& app, RunLogResult result) {
  if (result.root != trimmed_project(app)) return;
  app.run_tab.log_pid = result.pid;
  app.run_tab.app_log_text = std::move(result.text);
}

void run_open_screenshot(App& app, const std::string& path) {
  app.run_tab.screenshot_message = host::open_with_default_app(path);
}

std::string running_apps_heading(std::size_t count) { return "Running apps (" + std::to_string(count) + ")"; }
std::string screenshots_heading(std::size_t count) { return "Screenshots (" + std::to_string(count) + ")"; }
std::string logs_heading(std::uint32_t pid) { return "Logs — pid " + std::to_string(pid); }

}  // namespace orvek::desktop
