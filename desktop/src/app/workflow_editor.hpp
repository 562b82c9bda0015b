#pragma once
// The workflow editor: a new workflow or the user's own version of one,
// checked and stored in the user's workflows file.
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"

namespace orvek::desktop {

// "＋ New" and "✎" of the Workflows screen; each replaces an open form.
void new_workflow_form(App& app);
void edit_workflow_form(App& app, const workflows::Workflow& workflow);
// "New workflow", or "Edit workflow" for an existing one.
std::string workflow_editor_title(const WorkflowForm& form);
// The names between commas, trimmed, empty ones dropped, repeats kept.
std::vector<std::string> workflow_params(std::string_view params_text);
// "💾 Save": checks the form and stores it; closes the editor on success,
// otherwise leaves the reason in the form's error line.
void workflow_editor_save(App& app);
// "Cancel" and the window's close button: the edits are dropped.
void workflow_editor_close(App& app);

// What the editor window asks of the rest of the program: saving writes the
// user's workflows file and the Workflows screen's list.
struct WorkflowEditorActions {
  virtual ~WorkflowEditorActions() = default;
  virtual void save() = 0;
  virtual void close() = 0;
};
class AppWorkflowEditorActions final : public WorkflowEditorActions {
 public:
  explicit AppWorkflowEditorActions(App& app) : app_(app) {}
  void save() override { workflow_editor_save(app_); }
  void close() override { workflow_editor_close(app_); }

 private:
  App& app_;
};

}  // namespace orvek::desktop
