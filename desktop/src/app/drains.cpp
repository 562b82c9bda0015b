/*
 * Moves what background work has sent into App, without blocking, once per pass of the window.
 * Each channel kept in an optional is polled while it is set and reset once its final message or
 * its closing is seen, which ends the polling. The drains share one Repaint that keeps the
 * shortest delay asked for: if sign-in asks for 400 ms and the update check for 300 ms, the window
 * looks again after 300 ms.
 */
#include "app/drains.hpp"

#include "app/account_panel.hpp"
#include "app/context_windows.hpp"
#include "app/conversation_bridge.hpp"
#include "app/created_files.hpp"
#include "app/editor_files.hpp"
#include "app/editor_format.hpp"
#include "app/explorer.hpp"
#include "app/job_runner.hpp"
#include "app/project.hpp"
#include "app/project_files.hpp"
#include "app/usage_view.hpp"
#include "app/workflows_screen.hpp"

namespace orvek::desktop {

using namespace std::chrono_literals;

void drain_job_result(App& app, Repaint& repaint) {
  drain_jobs(app, repaint);
  drain_saves(app);
  drain_folder_reads(app, repaint);
  drain_usage(app, repaint);
}

void drain_sign_in(App& app, Repaint& repaint) {
  if (!app.account.sign_in_rx) return;
  auto got = app.account.sign_in_rx->try_recv();
  if (got.state == RecvState::Empty) {
    repaint.ask(400ms);
    return;
  }
  // The sender went away without an outcome: the wait ends and the status text stays as it was.
  if (got.state == RecvState::Closed) {
    app.account.sign_in_rx.reset();
    app.account.pending_device.reset();
    return;
  }
  auto& update = *got.value;
  if (auto* device = std::get_if<SignInDevice>(&update)) {
    app.account.status = "Approve this code in your browser to finish signing in.";
    app.account.pending_device = std::make_pair(device->code, device->address);
    repaint.ask(0ms);
    // The device code is only a halfway message, so the channel stays open for the outcome that
    // follows.
    return;
  }
  if (auto* failed = std::get_if<SignInFailed>(&update)) {
    app.account.status = failed->text;
  } else if (auto* done = std::get_if<SignInDone>(&update)) {
    apply_sign_in(app, done->reply);
  }
  // Both failure and success are final, so the channel and the shown code go together.
  app.account.sign_in_rx.reset();
  app.account.pending_device.reset();
  repaint.ask(0ms);
}

void drain_update_check(App& app, Repaint& repaint) {
  if (!app.settings_screen.update_rx) return;
  auto got = app.settings_screen.update_rx->try_recv();
  if (got.state == RecvState::Empty) {
    repaint.ask(300ms);
    return;
  }
  if (got.state == RecvState::Closed) {
    app.settings_screen.update_rx.reset();
    return;
  }
  // The result holds either an error text or the update's details; the std::get below relies on
  // this check.
  if (auto* failure = std::get_if<std::string>(&*got.value)) {
    app.settings_screen.update_status = "Could not check: " + *failure;
  } else {
    const auto& info = std::get<host::UpdateInfo>(*got.value);
    if (!info.newer) {
      app.settings_screen.update_status = "You are on the current version (" + info.latest + ").";
    } else if (!info.archive_listed) {
      app.settings_screen.update_status = "Version " + info.latest + " is out, but not yet built for this platform.";
    } else {
      app.settings_screen.update_status = "Version " + info.latest + " is available. Run `orvek-ziru update` to install it.";
    }
  }
  app.settings_screen.update_rx.reset();
  repaint.ask(0ms);
}

Repaint drain_all(App& app) {
  Repaint repaint;
  drain_job_result(app, repaint);
  drain_chat_run(app, repaint);
  drain_agent_run(app, repaint);
  // Placed after the chat and agent drains, so a run that ended in this pass is already taken in.
  follow_switch_after_run(app);
  drain_sign_in(app, repaint);
  drain_update_check(app, repaint);
  drain_context_probes(app);
  drain_format(app, repaint);
  drain_file_reads(app, repaint);
  drain_workflow_import(app);
  drain_created_files(app);
  show_file_notices(app);
  return repaint;
}

}  // namespace orvek::desktop
