/*
 * Holds the life of the one workflow form that can be open at a time. The form is filled blank or
 * from an existing workflow together with a copy of its opening texts, and comparing the two tells
 * whether closing or replacing it would lose anything. Saving checks the fields in turn, stores
 * the workflow, reloads the screen's list and only then drops the form. A failed check or write
 * leaves the form open with the reason in its error line.
 */
#include "app/workflow_editor.hpp"

#include "workflows/workflow_ops.hpp"
#include "app/project.hpp"
#include "app/workflows_screen.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {

namespace {

// Whether opening another form may take this one's place.
bool form_replaceable(const App& app) { return !app.workflows.form || !workflow_form_changed(*app.workflows.form); }

}  // namespace

// Compares the raw texts, so one added blank counts as a change, and typing something and then
// taking it back does not. Resources are left out, as only the four texts have opening copies to
// compare with.
bool workflow_form_changed(const WorkflowForm& form) {
  return form.name != form.opened_name || form.description != form.opened_description ||
         form.prompt != form.opened_prompt || form.params_text != form.opened_params;
}

void new_workflow_form(App& app) {
  if (form_replaceable(app)) app.workflows.form = WorkflowForm{};
}

void edit_workflow_form(App& app, const workflows::Workflow& w) {
  if (!form_replaceable(app)) return;
  WorkflowForm form;
  form.editing_id = w.id;
  form.name = w.name;
  form.description = w.description;
  form.prompt = w.prompt;
  // Builds the text that workflow_params takes apart again: the names "city" and "year" become
  // "city, year".
  for (std::size_t i = 0; i < w.params.size(); ++i) form.params_text += (i ? ", " : "") + w.params[i];
  form.resources = w.resources;
  // Copied after `params_text` is complete. Taken earlier, the opening text would differ from the
  // joined one and an untouched form would count as changed.
  form.opened_name = form.name;
  form.opened_description = form.description;
  form.opened_prompt = form.prompt;
  form.opened_params = form.params_text;
  app.workflows.form = std::move(form);
}

std::string workflow_editor_title(const WorkflowForm& form) {
  return form.editing_id.empty() ? "New workflow" : "Edit workflow";
}

// "city, , year" gives "city" and "year", and empty text gives no names. The last piece has no
// comma after it: substr then takes the rest and the loop ends.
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
    // A parameter named city must appear in the prompt as "{city}", braces included and in the
    // same case. The first name that is absent stops the save.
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
  // The texts are rebuilt from the form, but starter files are carried over as opened, so saving
  // an edit does not strip them from the workflow.
  workflow.resources = form.resources;
  auto saved = workflows::save_workflow(workflow);
  if (!saved.ok()) {
    form.error = "Could not save: " + saved.error();
    return;
  }
  reload_workflows(app.workflows);
  app.project.status = "Saved “" + name + "”.";
  // Comes last because `form` refers into this optional and is dead after the reset; the status
  // above uses the local copy of the name.
  app.workflows.form.reset();
}

void workflow_editor_close(App& app) {
  if (!app.workflows.form) return;
  if (workflow_form_changed(*app.workflows.form)) {
    // The form stays open behind the question. workflow_editor_discard then drops it, and
    // workflow_editor_keep only lowers this flag, leaving the typed texts alone.
    app.workflows.form->discard_question = true;
    return;
  }
  app.workflows.form.reset();
}

ConfirmText workflow_discard_text(const WorkflowForm& form) {
  const std::string name(utf8::trim(form.name));
  return {.title = "Discard workflow changes",
          .question = form.editing_id.empty() ? "Drop the new workflow you typed?" : "Drop your changes to this workflow?",
          .strong = name.empty() ? std::string("(no name yet)") : name,
          .warning = "What you typed is not saved anywhere.",
          .confirm = "Discard"};
}

void workflow_editor_discard(App& app) { app.workflows.form.reset(); }

void workflow_editor_keep(App& app) {
  if (app.workflows.form) app.workflows.form->discard_question = false;
}

}  // namespace orvek::desktop
