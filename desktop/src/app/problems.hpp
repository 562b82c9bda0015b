#pragma once
// The Problems tab: its header texts and what a click on a problem does.
#include <optional>
#include <string>

#include "app/app.hpp"

namespace orvek::desktop {

inline constexpr const char* kNoProblems = "No problems. Run a check with the ⚠ Check button in the action bar.";

std::string problems_heading(std::size_t count);
// " · {}" with the project's checker, or empty when it has none.
std::string checker_suffix(const std::optional<std::string>& checker);
// The checker the open project's problems come from, if it has one.
std::optional<std::string> project_checker(const ProjectState& project);
bool is_error(const intel::Diagnostic& problem);
// "🔴 file:line:column  message" for an error, 🟡 for a warning.
std::string problem_row_text(const intel::Diagnostic& problem);
// Opens the problem's file (the project root joined with its path; an
// absolute path as it is) in the Editor tab with the cursor at the
// problem's line and column; out-of-range indexes do nothing.
void open_problem(App& app, std::size_t index);

// What the Problems tab asks of the rest of the program: the check runs in
// the action bar's jobs and a problem opens in the editor.
struct ProblemsActions {
  virtual ~ProblemsActions() = default;
  virtual void recheck() = 0;
  virtual void open(std::size_t index) = 0;
};

// The Problems tab's actions as the operations above carry them out on the App.
class AppProblemsActions final : public ProblemsActions {
 public:
  explicit AppProblemsActions(App& app) : app_(app) {}
  void recheck() override;
  void open(std::size_t index) override { open_problem(app_, index); }

 private:
  App& app_;
};

}  // namespace orvek::desktop
