#pragma once
// The Workflows screen: the cards of every known workflow, the catalogue of
// ready-made ones, the parameter values typed for each, and what its buttons
// do (install, edit, reset or delete, run, export and import). A run goes
// through the conversation's send step like a typed request.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workflows/workflows.hpp"
#include "app/app.hpp"
#include "app/dialogs.hpp"

namespace orvek::desktop {

inline constexpr const char* kWorkflowsNote =
    "Named, verified agent recipes. Running one starts the agent on the current project — with checkpoints, "
    "verification, policy, and your budget applied.";
inline constexpr const char* kCatalogNote = "Ready-made recipes — install one to add it to your workflows.";
inline constexpr const char* kCatalogAllInstalled = "Everything in the catalog is already installed. 🎉";
inline constexpr const char* kWorkflowFileFilter = "Workflow file";

// One card of the list.
struct WorkflowCard {
  workflows::Workflow workflow;
  bool user = false;     // in the user's workflows.toml
  bool builtin = false;  // shipped with the program
  // "· customized": the user's own version of a built-in one.
  bool customized() const { return user && builtin; }
  // The "🗑" button's hover text; none when the card has no such button.
  std::optional<std::string> remove_tip() const;
};

struct WorkflowsView {
  std::vector<workflows::Workflow> catalog;  // entries not listed yet, in catalogue order
  std::vector<WorkflowCard> cards;       // the App's list, in order
};

// Reads the user's file afresh, so the flags follow it even before the list
// is reloaded.
WorkflowsView workflows_view(const App& app);

// The value typed for a parameter; created empty when there is none.
std::string& workflow_param_value(App& app, std::string_view id, std::string_view param);
// What "▶ Run" sends: every parameter's value as typed, none counting as empty.
std::map<std::string, std::string> workflow_values(const App& app, const workflows::Workflow& workflow);

void install_workflow(App& app, const workflows::Workflow& workflow);
// Deletes the user's workflow, which for a customised built-in one brings the
// built-in version back.
void remove_workflow(App& app, const std::string& id);
// "🗑": resets a customised built-in workflow at once; a workflow of the
// user's own is gone for good, so that asks first in `workflow_delete_target`.
void request_remove_workflow(App& app, const std::string& id);
ConfirmText workflow_delete_text(const App& app);
void confirm_workflow_delete(App& app);
void cancel_workflow_delete(App& app);
// "▶ Run": checks the values, fills the composer, switches to Chat with agent
// mode on and sends. Starter files are written only once the send step has
// admitted the run and taken its checkpoint, under the rule the writing tools
// follow: a starter file that would write the project configuration (which
// names the commands verify runs) is asked about first, in
// `workflow_config_question`, and nothing is written or sent before the answer.
void run_workflow(App& app, const workflows::Workflow& workflow);
// The question's words: the workflow, in bold the files it would write
// there (one per line, as the workflow gives them), and what is at stake.
ConfirmText workflow_config_confirm_text(const App& app, const workflows::Workflow& workflow);
// "Write it": runs the waiting workflow with those files; "Cancel": runs nothing.
void confirm_workflow_config(App& app);
void cancel_workflow_config(App& app);

// "⭱ Export…" and "⭳ Import…". An import reads the file once, shows what it
// holds and waits in `workflow_import` for the user's answer; the yes merges
// exactly the entries shown, whatever the file holds by then.
void export_workflows(App& app);
void begin_workflow_import(App& app);
// The confirmation's question: the file's name and how many it holds.
std::string workflow_import_question(const WorkflowImport& pending);
// The confirmation's list: each workflow with what it replaces, the first
// lines of its prompt and its starter files, since those are what will run.
std::string workflow_import_listing(const std::vector<workflows::Workflow>& entries);
void confirm_workflow_import(App& app);
void cancel_workflow_import(App& app);

}  // namespace orvek::desktop
