#include "app/workflow_editor.hpp"

#include "workflows/workflow_ops.hpp"
#include "app/project.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {

void new_workflow_form(App& app) { app.workflows.form = WorkflowForm{}; }

void edit_workflow_form(App& app, const workflows::Workflow& w) {
  WorkflowForm form;
  form.editing_id = w.id;
  form.name = w.name;
  form.description = w.description;
  form.prompt = w.prompt;
  for (std::size_t i = 0; i < w.params.size(); ++i) form.params_text += (i ? ", " : "") + w.params[i];
  form.resources = w.resources;
  app.workflows.form = std::move(form);
}

std::string workflow_editor_title(const WorkflowForm& form) {
  return form.editing_id.empty() ? "New workflow" : "Edit workflow";
}

std::vector<std::string> workflow_params(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view piece = utf8::trim(text.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

void workflow_editor_save(App& app) {
  if (!app.workflows.form) return;
  WorkflowForm& form = *app.workflows.form;
  const std::string name(utf8::trim(form.name));
  const std::string prompt(utf8::trim(form.prompt));
  if (name.empty()) {
    form.error = "Give the workflow a name.";
    return;
  }
  if (prompt.empty()) {
    form.error = "The prompt can't be empty.";
    return;
  }
  // An edited workflow keeps its id, so a rename replaces it instead of copying it.
  const std::string id = form.editing_id.empty() ? slugify(name) : form.editing_id;
  if (id.empty()) {
    form.error = "Use letters or numbers in the name.";
    return;
  }
  std::vector<std::string> params = workflow_params(form.params_text);
  for (const auto& p : params) {
    if (prompt.find("{" + p + "}") == std::string::npos) {
      form.error = "Parameter '" + p + "' isn't used in the prompt (add {" + p + "}).";
      return;
    }
  }
  workflows::Workflow workflow;
  workflow.id = id;
  workflow.name = name;
  workflow.description = std::string(utf8::trim(form.description));
  workflow.prompt = prompt;
  workflow.params = std::move(params);
  workflow.resources = form.resources;
  auto saved = workflows::save_workflow(workflow);
  if (!saved.ok()) {
    form.error = "Could not save: " + saved.error();
    return;
  }
  app.workflows.list = workflows::list_workflows();
  app.project.status = "Saved “" + name + "”.";
  app.workflows.form.reset();
}

void workflow_editor_close(App& app) { app.workflows.form.reset(); }

}  // namespace orvek::desktop
