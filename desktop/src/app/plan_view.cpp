/*
 * Works out how a plan looks from the plan and the animation time alone, holding no state and
 * drawing nothing itself.
 */
#include "app/plan_view.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"

namespace orvek::desktop {

PlanStepLook plan_step_look(protocol::PlanStatus status) {
  switch (status) {
    case protocol::PlanStatus::Active:
      return {.mark = "▶", .mark_ink = StepInk::Pulsing, .title_ink = StepInk::Accent, .title_strong = true};
    case protocol::PlanStatus::Done:
      return {.mark = "☑", .mark_ink = StepInk::Success, .title_ink = StepInk::Weak, .title_struck = true};
    case protocol::PlanStatus::Todo:
      break;
  }
  return {.mark = "☐", .mark_ink = StepInk::Weak, .title_ink = StepInk::Ordinary};
}

PlanViewLook plan_view_look(const protocol::Plan& plan) {
  PlanViewLook look;
  look.goal_shown = !utf8::trim(plan.goal).empty();
  look.steps = static_cast<int>(plan.steps.size());
  for (const protocol::PlanStep& step : plan.steps) {
    if (step.status == protocol::PlanStatus::Done) ++look.done;
    if (step.status == protocol::PlanStatus::Active) look.pulsing = true;
  }
  return look;
}

// The sine is brought to 0 … 1 and then to 0.55 … 1: t = 0 gives 0.55 + 0.45 * 0.5 = 0.775, and a
// full beat lasts 2π / 2.6, about 2.4 seconds.
float plan_pulse(double t) { return static_cast<float>(0.55 + 0.45 * (0.5 + 0.5 * std::sin(2.6 * t))); }

Rgba plan_active_mark(double t) { return accent_scaled(plan_pulse(t)); }

}  // namespace orvek::desktop
