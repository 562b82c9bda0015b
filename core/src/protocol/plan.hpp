#pragma once
// The task plan the model keeps for a request, as run events carry it: a goal
// and ordered steps.
#include <cstdint>
#include <string>
#include <vector>

namespace orvek::protocol {

enum class PlanStatus : std::uint8_t { Todo = 0, Active = 1, Done = 2 };

struct PlanStep {
  std::string title;
  PlanStatus status = PlanStatus::Todo;
  bool operator==(const PlanStep&) const = default;
};

struct Plan {
  std::string goal;
  std::vector<PlanStep> steps;
  bool operator==(const Plan&) const = default;
};

}  // namespace orvek::protocol
