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

// Adds one model turn's usage to the conversation and, when anything was
// used, to today's spending and the project's usage log, at the cost given
// (a run may not be on the model now active); without one, priced at the
// active model.
void record_usage(App& app, const protocol::TokenUsage& usage,
                  const std::optional<protocol::TurnCost>& cost = std::nullopt);

// One step of the window's handling, in the fixed order: job, chat, the
// agent run, sign-in, update check, context-window probes, the editor's
// formatter and the files it reads.
Repaint drain_all(App& app);

}  // namespace orvek::desktop
