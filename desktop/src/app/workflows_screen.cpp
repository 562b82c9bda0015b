#include "app/workflows_screen.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "workflows/workflow_catalog.hpp"
#include "workflows/workflow_ops.hpp"
#include "app/conversation_bridge.hpp"
#include "base/join.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

namespace {

std::string param_key(std::string_view id, std::string_view param) {
  std::string key(id);
  key += "::";
  key += param;
  return key;
}

const workflows::Workflow* find_by_id(const std::vector<workflows::Workflow>& list, const std::string& id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const workflows::Workflow& w) { return w.id == id; });
  return it == list.end() ? nullptr : &*it;
}

FileChoice workflow_file_choice(std::string title) {
  return FileChoice{.title = std::move(title),
                    .suggested_name = {},
                    .filter_name = kWorkflowFileFilter,
                    .extension = "toml"};
}

}  // namespace

std::optional<std::string> WorkflowCard::remove_tip() const {
  if (!user) return std::nullopt;
  return builtin ? "Reset to the built-in default" : "Delete this workflow";
}

WorkflowsView workflows_view(const App& app) {
  std::set<std::string> user_ids;
  for (const auto& w : workflows::load_user_workflows()) user_ids.insert(w.id);
  std::set<std::string> listed;
  WorkflowsView view;
  for (const auto& w : app.workflows) {
    listed.insert(w.id);
    view.cards.push_back(WorkflowCard{w, user_ids.contains(w.id), workflows::is_builtin_workflow(w.id)});
  }
  for (auto& entry : workflows::catalog_workflows()) {
    if (!listed.contains(entry.id)) view.catalog.push_back(std::move(entry));
  }
  return view;
}

std::string& workflow_param_value(App& app, std::string_view id, std::string_view param) {
  return app.workflow_param_values[param_key(id, param)];
}

std::map<std::string, std::string> workflow_values(const App& app, const workflows::Workflow& workflow) {
  std::map<std::string, std::string> values;
  for (const auto& p : workflow.params) {
    auto it = app.workflow_param_values.find(param_key(workflow.id, p));
    values[p] = it == app.workflow_param_values.end() ? std::string() : it->second;
  }
  return values;
}

void install_workflow(App& app, const workflows::Workflow& workflow) {
  if (auto saved = workflows::save_workflow(workflow); !saved.ok()) {
    app.status = "Could not install workflow: " + saved.error();
    return;
  }
  app.workflows = workflows::list_workflows();
  app.status = "Installed “" + workflow.name + "”.";
}

void remove_workflow(App& app, const std::string& id) {
  if (auto removed = workflows::delete_workflow(id); !removed.ok()) {
    app.status = "Could not remove workflow: " + removed.error();
    return;
  }
  app.workflows = workflows::list_workflows();
  app.status = "Workflow removed.";
}

namespace {

// Whether every value is filled in and, for starter files, a project is open;
// otherwise the status says what is missing.
bool ready_to_run(App& app, const workflows::Workflow& workflow) {
  const std::map<std::string, std::string> values = workflow_values(app, workflow);
  for (const auto& p : workflow.params) {
    auto it = values.find(p);
    if (it == values.end() || utf8::is_blank(it->second)) {
      app.status = "Fill in '" + p + "' before running “" + workflow.name + "”.";
      return false;
    }
  }
  const std::string root = trimmed_project(app);
  std::error_code ec;
  if (!workflow.resources.empty() && (root.empty() || !stdfs::is_directory(root, ec))) {
    // Starter files need a project to land in; nothing is written or sent.
    app.status = "Open a project folder first — “" + workflow.name + "” adds starter files to it.";
    return false;
  }
  return true;
}

void send_workflow(App& app, const workflows::Workflow& workflow, bool project_config_agreed) {
  const std::string root = trimmed_project(app);
  app.composer_text = workflows::fill_workflow_prompt(workflow, workflow_values(app, workflow));
  app.agent_mode = true;
  app.screen = Screen::Chat;
  // The files are written after the checkpoint, so a starter file that
  // replaces the user's uncommitted text leaves that text in the checkpoint.
  // Both happen on the run's thread, which reports them to the window.
  send_message_from_app(app, [root, resources = workflow.resources,
                              project_config_agreed](conversation::ui::Prepared& shown) {
    if (resources.empty()) return;
    auto written = workflows::write_workflow_resources(stdfs::path(root), resources, project_config_agreed);
    if (!written.ok()) {
      shown.status = "Could not add template files: " + written.error();
    } else if (!written->empty()) {
      shown.notes.push_back("📦 Added starter file(s): " + join(*written, ", "));
    }
  });
}

}  // namespace

void run_workflow(App& app, const workflows::Workflow& workflow) {
  if (!ready_to_run(app, workflow)) return;
  if (!workflows::resources_touching_project_config(stdfs::path(trimmed_project(app)), workflow.resources).empty()) {
    app.workflow_config_question = workflow;
    return;
  }
  send_workflow(app, workflow, false);
}

ConfirmText workflow_config_confirm_text(const App& app, const workflows::Workflow& workflow) {
  const std::vector<std::string> files =
      workflows::resources_touching_project_config(stdfs::path(trimmed_project(app)), workflow.resources);
  return {.title = "Project configuration",
          .question = "“" + workflow.name + "” adds starter files that write the project configuration:",
          .strong = join(files, "\n"),
          .warning = "It names the commands verify runs and the tools the policy denies. Write it and run the "
                     "workflow?",
          .confirm = "Write it"};
}

void confirm_workflow_config(App& app) {
  if (!app.workflow_config_question) return;
  const workflows::Workflow workflow = std::move(*app.workflow_config_question);
  app.workflow_config_question.reset();
  if (ready_to_run(app, workflow)) send_workflow(app, workflow, true);
}

void cancel_workflow_config(App& app) {
  if (!app.workflow_config_question) return;
  app.status = "“" + app.workflow_config_question->name + "” was not run; nothing was written.";
  app.workflow_config_question.reset();
}

void export_workflows(App& app) {
  const std::vector<workflows::Workflow> own = workflows::load_user_workflows();
  if (own.empty()) {
    app.status = "No personal workflows yet — install one from the Catalog or create one first.";
    return;
  }
  if (!app.hooks.pick_save_file) return;
  FileChoice choice = workflow_file_choice("Export workflows");
  choice.suggested_name = workflows::kWorkflowExportFileName;
  const auto path = app.hooks.pick_save_file(choice);
  if (!path) return;
  if (auto written = workflows::workflows_to_toml(*path, own); !written.ok()) {
    app.status = "Export failed: " + written.error();
    return;
  }
  app.status = "Exported " + std::to_string(own.size()) + " workflow(s).";
}

void begin_workflow_import(App& app) {
  if (!app.hooks.pick_open_file) return;
  const auto path = app.hooks.pick_open_file(workflow_file_choice("Import workflows"));
  if (!path) return;
  std::vector<workflows::Workflow> found = workflows::parse_workflows_toml(*path);
  if (found.empty()) {
    app.status = "No workflows found in that file.";
    return;
  }
  app.workflow_import = WorkflowImport{*path, std::move(found)};
}

std::string workflow_import_question(const WorkflowImport& pending) {
  const std::vector<workflows::Workflow> own = workflows::load_user_workflows();
  const std::vector<workflows::Workflow> builtins = workflows::builtin_workflows();
  std::string text = utf8::decode_lossy(pending.file.filename().string()) + " holds " +
                     std::to_string(pending.workflows.size()) + " workflow(s):\n";
  for (const auto& w : pending.workflows) {
    text += "• " + w.id + " — " + w.name;
    if (const workflows::Workflow* mine = find_by_id(own, w.id)) {
      text += " · replaces your “" + mine->name + "”";
    } else if (const workflows::Workflow* builtin = find_by_id(builtins, w.id)) {
      text += " · replaces the built-in “" + builtin->name + "”";
    }
    text += "\n";
  }
  text += "Import them?";
  return text;
}

void confirm_workflow_import(App& app) {
  if (!app.workflow_import) return;
  const stdfs::path file = app.workflow_import->file;
  app.workflow_import.reset();
  auto imported = workflows::import_workflows(file);
  if (!imported.ok()) {
    app.status = "Import failed: " + imported.error();
    return;
  }
  if (*imported == 0) {
    // The file changed or went away since it was shown.
    app.status = "No workflows found in that file.";
    return;
  }
  app.workflows = workflows::list_workflows();
  app.status = "Imported " + std::to_string(*imported) + " workflow(s).";
}

void cancel_workflow_import(App& app) { app.workflow_import.reset(); }

}  // namespace orvek::desktop
