#pragma once
// Taking in what background work has sent, without waiting. Each drain says
// when the window should look again: at once, after a delay, or not at all
// (it is then woken by the channel itself).
#include <chrono>
#include <optional>

#include "app/app.hpp"

namespace orvek::desktop {

// The soonest wake-up the drains asked for; none when nothing waits.
struct Repaint {
  std::optional<std::chrono::milliseconds> after;
  void ask(std::chrono::milliseconds delay) {
    if (!after || delay < *after) after = delay;
  }
};

void drain_job_result(App& app, Repaint& repaint);
void drain_sign_in(App& app, Repaint& repaint);
void drain_update_check(App& app, Repaint& repaint);

// One step of the window's handling, in the fixed order: job, chat, the
// agent run, sign-in, update check, context-window probes, the editor's
// formatter and the files it reads, then the notices of stored files moved
// aside.
Repaint drain_all(App& app);

}  // namespace orvek::desktop
