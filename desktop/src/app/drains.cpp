#include "app/drains.hpp"

#include "app/account_panel.hpp"
#include "app/context_windows.hpp"
#include "app/conversation_bridge.hpp"
#include "app/editor_files.hpp"
#include "app/editor_format.hpp"
#include "app/jobs.hpp"
#include "app/project.hpp"
#include "app/run_tab.hpp"
#include "app/usage_view.hpp"

namespace orvek::desktop {

using namespace std::chrono_literals;

namespace {

// One slot's messages: progress shows its latest; the result, if it came
// too, follows and frees the slot.
void drain_slot(App& app, std::optional<Receiver<JobResult>>& slot, Repaint& repaint) {
  if (!slot) return;
  auto got = slot->try_recv();
  for (; got.state == RecvState::Message && std::holds_alternative<JobProgress>(*got.value); got = slot->try_recv()) {
    app.status = std::move(std::get<JobProgress>(*got.value).status);
    repaint.ask(0ms);
  }
  if (got.state == RecvState::Empty) {
    // The channel wakes the window when the job reports; no busy repaint.
    return;
  }
  if (got.state == RecvState::Closed) {
    app.status = "The background job stopped unexpectedly.";
    slot.reset();
    return;
  }
  // Freed first: what the result does may start the next job in the slot.
  JobResult result = std::move(*got.value);
  slot.reset();
  apply_job_result(app, result);
  repaint.ask(0ms);
}

}  // namespace

void drain_job_result(App& app, Repaint& repaint) {
  drain_slot(app, app.job_rx, repaint);
  drain_slot(app, app.review_rx, repaint);
  drain_slot(app, app.side_rx, repaint);
  follow_run_refresh(app);
  drain_run_tree(app, repaint);
  drain_usage(app, repaint);
}

void drain_sign_in(App& app, Repaint& repaint) {
  if (!app.sign_in_rx) return;
  auto got = app.sign_in_rx->try_recv();
  if (got.state == RecvState::Empty) {
    repaint.ask(400ms);
    return;
  }
  if (got.state == RecvState::Closed) {
    app.sign_in_rx.reset();
    app.pending_device_ziru.reset();
    return;
  }
  auto& update = *got.value;
  if (auto* device = std::get_if<SignInDevice>(&update)) {
    app.account_status = "Approve this code in your browser to finish signing in.";
    app.pending_device_ziru = std::make_pair(device->code, device->address);
    repaint.ask(0ms);
    return;
  }
  if (auto* failed = std::get_if<SignInFailed>(&update)) {
    app.account_status = failed->text;
  } else if (auto* done = std::get_if<SignInDone>(&update)) {
    apply_sign_in(app, done->reply);
  }
  app.sign_in_rx.reset();
  app.pending_device_ziru.reset();
  repaint.ask(0ms);
}

void drain_update_check(App& app, Repaint& repaint) {
  if (!app.update_rx) return;
  auto got = app.update_rx->try_recv();
  if (got.state == RecvState::Empty) {
    repaint.ask(300ms);
    return;
  }
  if (got.state == RecvState::Closed) {
    app.update_rx.reset();
    return;
  }
  if (auto* failure = std::get_if<std::string>(&*got.value)) {
    app.update_status = "Could not check: " + *failure;
  } else {
    const auto& info = std::get<host::UpdateInfo>(*got.value);
    if (!info.newer) {
      app.update_status = "You are on the current version (" + info.latest + ").";
    } else if (!info.archive_listed) {
      app.update_status = "Version " + info.latest + " is out, but not yet built for this platform.";
    } else {
      app.update_status = "Version " + info.latest + " is available. Run `orvek-ziru update` to install it.";
    }
  }
  app.update_rx.reset();
  repaint.ask(0ms);
}

Repaint drain_all(App& app) {
  Repaint repaint;
  drain_job_result(app, repaint);
  drain_chat_run(app, repaint);
  drain_agent_run(app, repaint);
  drain_sign_in(app, repaint);
  drain_update_check(app, repaint);
  drain_context_probes(app);
  drain_format(app, repaint);
  drain_file_reads(app, repaint);
  show_file_notices(app);
  return repaint;
}

}  // namespace orvek::desktop
