// The plan section's looks: the goal line only for a goal with words, the
// progress bar's value, each status's mark and styles, and the active
// mark's pulse.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/plan_view.hpp"

namespace orvek::desktop {
namespace {

using protocol::PlanStatus;

protocol::Plan plan_of(std::string goal, std::vector<PlanStatus> statuses) {
  protocol::Plan plan{.goal = std::move(goal), .steps = {}};
  for (PlanStatus s : statuses) plan.steps.push_back({.title = "step", .status = s});
  return plan;
}

TEST(PlanView, ShowsTheGoalOnlyWhenItHasWordsAndCountsDoneSteps) {
  struct Case {
    const char* goal;
    std::vector<PlanStatus> steps;
    bool goal_shown;
    int done, total;
    bool pulsing;
  };
  const Case cases[] = {
      {"Make hello", {PlanStatus::Todo, PlanStatus::Todo}, true, 0, 2, false},
      {"   ", {PlanStatus::Done, PlanStatus::Active, PlanStatus::Todo}, false, 1, 3, true},
      {"\t\n", {PlanStatus::Done}, false, 1, 1, false},
      {"", {}, false, 0, 0, false},
      {"  go  ", {PlanStatus::Done, PlanStatus::Done}, true, 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goal);
    const PlanViewLook look = plan_view_look(plan_of(c.goal, c.steps));
    EXPECT_EQ(look.goal_shown, c.goal_shown);
    EXPECT_EQ(look.done, c.done);
    EXPECT_EQ(look.steps, c.total);
    EXPECT_EQ(look.pulsing, c.pulsing);
  }
}

TEST(PlanView, EachStatusHasItsMarkAndStyles) {
  const PlanStepLook todo = plan_step_look(PlanStatus::Todo);
  EXPECT_EQ(todo.mark, "☐");
  EXPECT_EQ(todo.mark_ink, StepInk::Weak);
  EXPECT_EQ(todo.title_ink, StepInk::Ordinary);
  EXPECT_FALSE(todo.title_strong || todo.title_struck);

  const PlanStepLook active = plan_step_look(PlanStatus::Active);
  EXPECT_EQ(active.mark, "▶");
  EXPECT_EQ(active.mark_ink, StepInk::Pulsing);
  EXPECT_EQ(active.title_ink, StepInk::Accent);
  EXPECT_TRUE(active.title_strong);
  EXPECT_FALSE(active.title_struck);

  const PlanStepLook done = plan_step_look(PlanStatus::Done);
  EXPECT_EQ(done.mark, "☑");
  EXPECT_EQ(done.mark_ink, StepInk::Success);
  EXPECT_EQ(done.title_ink, StepInk::Weak);
  EXPECT_TRUE(done.title_struck);
  EXPECT_FALSE(done.title_strong);
}

TEST(PlanView, TheActiveMarkPulsesBetweenItsBoundsInTheAccent) {
  // sin(2.6 t) at +1, 0 and -1.
  const double high = std::numbers::pi / 2 / 2.6, mid = 0, low = -high;
  EXPECT_NEAR(plan_pulse(high), 1.0, 1e-6);
  EXPECT_NEAR(plan_pulse(mid), 0.775, 1e-6);
  EXPECT_NEAR(plan_pulse(low), 0.55, 1e-6);
  // At full strength it is the accent itself; weaker, every component and
  // the alpha shrink together (premultiplied), in linear light.
  EXPECT_EQ(plan_active_mark(high), (Rgba{220, 141, 31, 255}));
  const Rgba dim = plan_active_mark(low);
  EXPECT_EQ(dim.a, 140);
  EXPECT_EQ(dim, accent_scaled(0.55f));
  EXPECT_LT(dim.r, 220);
  EXPECT_GT(dim.r, 140);  // linear-light scaling, not 8-bit: 220 × 0.55 would be 121
}

}  // namespace
}  // namespace orvek::desktop
