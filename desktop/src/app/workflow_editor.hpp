#pragma once
// The workflow editor: a new workflow or the user's own version of one,
// checked and stored in the user's workflows file.
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/dialogs.hpp"

namespace orvek::desktop {

// "＋ New" and "✎" of the Workflows screen; each replaces an open form that
// holds nothing typed. One with changes stays open (the editor comes to the
// front) so that nothing typed goes without a question.
void new_workflow_form(App& app);
void edit_workflow_form(App& app, const workflows::Workflow& workflow);
// Whether the form's texts differ from what it opened with.
bool workflow_form_changed(const WorkflowForm& form);
// "New workflow", or "Edit workflow" for an existing one.
std::string workflow_editor_title(const WorkflowForm& form);
// The names between commas, trimmed, empty ones dropped, repeats kept.
std::vector<std::string> workflow_params(std::string_view params_text);
// "💾 Save": checks the form and stores it; closes the editor on success,
// otherwise leaves the reason in the form's error line.
void workflow_editor_save(App& app);
// "Cancel", Esc and the window's close button: an unchanged form closes; a
// changed one asks first (`discard_question`), opening on "Keep editing".
void workflow_editor_close(App& app);
ConfirmText workflow_discard_text(const WorkflowForm& form);
// The question's answers: drop the form, or go on editing it.
void workflow_editor_discard(App& app);
void workflow_editor_keep(App& app);

// What the editor window asks of the rest of the program: saving writes the
// user's workflows file and the Workflows screen's list.
struct WorkflowEditorActions {
  virtual ~WorkflowEditorActions() = default;
  virtual void save() = 0;
  virtual void close() = 0;
  virtual void discard() = 0;
  virtual void keep() = 0;
};
class AppWorkflowEditorActions final : public WorkflowEditorActions {
 public:
  explicit AppWorkflowEditorActions(App& app) : app_(app) {}
  void save() override { workflow_editor_save(app_); }
  void close() override { workflow_editor_close(app_); }
  void discard() override { workflow_editor_discard(app_); }
  void keep() override { workflow_editor_keep(app_); }

 private:
  App& app_;
};

}  // namespace orvek::desktop
