/*
 * Builds the Problems tab's texts from the diagnostics and takes a click to the editor, opening
 * the file first and then placing the cursor.
 */
#include "app/problems.hpp"

#include "app/editor_tabs.hpp"
#include "app/jobs.hpp"
#include "app/project.hpp"
#include "intel/diagnostics.hpp"

namespace orvek::desktop {

std::string problems_heading(std::size_t count) { return "Problems (" + std::to_string(count) + ")"; }

std::string checker_suffix(const std::optional<std::string>& checker) {
  return checker ? " · " + *checker : std::string();
}


std::optional<std::string> project_checker(const ProjectState& project) {
  return intel::diagnostics_checker_label(trimmed_project(project));
}

bool is_error(const intel::Diagnostic& problem) { return problem.severity == intel::DiagnosticSeverity::Error; }

std::string problem_row_text(const intel::Diagnostic& p) {
  // Any severity other than Error gets the yellow mark.
  return std::string(is_error(p) ? "🔴 " : "🟡 ") + p.file + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + "  " + p.message;
}

void open_problem(App& app, std::size_t index) {
  // An empty list turns every index away here too.
  if (index >= app.project.problems.size()) return;
  const intel::Diagnostic& problem = app.project.problems[index];
  open_file_in_editor(app, std::filesystem::path(trimmed_project(app)) / problem.file);
  // The cursor goes where the problem is, now or once the text is read.
  auto& e = app.editor;
  // Diagnostics count from one and the editor's places from zero, so 12:5 becomes 11, 4; a 0 stays
  // 0 instead of wrapping to a huge unsigned number.
  auto from_one = [](std::uint64_t n) { return static_cast<std::size_t>(n > 0 ? n - 1 : 0); };
  e.pending_place = TextBuffer::Place{from_one(problem.line), from_one(problem.column)};
  apply_pending_place(e);
}

void AppProblemsActions::recheck() { start_check_job(app_); }

}  // namespace orvek::desktop
