#pragma once
// What the plan section beside the conversation shows of the run's plan:
// the goal line, the progress bar, and each step's mark and styles, with the
// active step's mark pulsing.
#include <string_view>
#include <vector>

#include "app/theme.hpp"
#include "protocol/plan.hpp"

namespace orvek::desktop {

// How a step's mark and title are drawn.
enum class StepInk : std::uint8_t {
  Ordinary,  // the text colour
  Weak,      // the weak colour
  Accent,    // the accent, kAccent
  Success,   // kSuccess
  Pulsing,   // the accent at the pulse's opacity (plan_active_mark)
};

struct PlanStepLook {
  std::string_view mark;
  StepInk mark_ink = StepInk::Weak;
  StepInk title_ink = StepInk::Ordinary;
  bool title_strong = false;
  bool title_struck = false;
};
PlanStepLook plan_step_look(protocol::PlanStatus status);

struct PlanViewLook {
  bool goal_shown = false;  // the goal holds more than blanks
  int done = 0, steps = 0;  // the progress bar's value and its end
  bool pulsing = false;     // a step is active: the view keeps repainting
};
PlanViewLook plan_view_look(const protocol::Plan& plan);

// The active step's mark at animation time `t` seconds: its opacity
// 0.55 … 1, and the accent at that opacity (premultiplied).
float plan_pulse(double t);
Rgba plan_active_mark(double t);

}  // namespace orvek::desktop
