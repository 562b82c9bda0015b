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
#include "app/panel_read.hpp"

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

// How many cards a page of the list holds.
inline constexpr std::size_t kWorkflowsPerPage = 20;

struct WorkflowsView {
  std::vector<workflows::Workflow> catalog;  // entries not listed yet, in catalogue order
  std::vector<WorkflowCard> cards;           // the page shown of the App's list, in order
  std::size_t page = 0, pages = 1;           // the page shown (from 0) and how many there are
  std::size_t first = 0, total = 0;          // the first card's place in the list, and the list's size
};

// The page of the list the state asks for (the last one when it asks for
// more). The flags follow the user's file even before the list is reloaded:
// it is read again whenever its size or time changed.
WorkflowsView workflows_view(App& app);
WorkflowsView workflows_view(WorkflowsState& workflows);
// The pager's words, "21–40 of 2,000"; empty when one page holds them all.
std::string workflows_page_text(const WorkflowsView& view);
// "◀ Previous" and "Next ▶": one page back or on, within the list.
void turn_workflows_page(WorkflowsState& workflows, int by);

// Reads the user's workflows file once and lists them after the built-in
// ones it does not replace, keeping their ids for the cards' flags; nothing
// when the file has not changed since it was last read.
void reload_workflows(WorkflowsState& workflows);

// The value typed for a parameter; created empty when there is none.
std::string& workflow_param_value(App& app, std::string_view id, std::string_view param);
std::string& workflow_param_value(WorkflowsState& workflows, std::string_view id, std::string_view param);
// What "▶ Run" sends: every parameter's value as typed, none counting as empty.
std::map<std::string, std::string> workflow_values(const App& app, const workflows::Workflow& workflow);

void install_workflow(App& app, const workflows::Workflow& workflow);
// Deletes the user's workflow, which for a customised built-in one brings the
// built-in version back.
void remove_workflow(App& app, const std::string& id);
// "🗑": asks first, in `delete_target`: a workflow of the user's own is gone
// for good, and resetting a customised built-in one drops the user's version.
void request_remove_workflow(App& app, const std::string& id);
ConfirmText workflow_delete_text(const App& app);
ConfirmText workflow_delete_text(const WorkflowsState& workflows);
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
// The file chosen is read and parsed off the window's thread, however large;
// `drain_workflow_import` takes in what it found.
void begin_workflow_import(App& app);
// What reading a chosen file found: the question to ask, or the status that
// says why there is none. `generation` is the project's when it was asked for.
struct WorkflowImportFound {
  std::optional<WorkflowImport> import;
  std::string status;
  std::uint64_t generation = 0;
};
WorkflowImportFound read_workflow_import(const std::filesystem::path& file, std::uint64_t generation);
struct WorkflowImportRead {
  PanelRead<WorkflowImportFound> read;
  std::string reading_status;  // what the status line says meanwhile
};
// The question (or why there is none) once the read has landed, and only
// while the user is still on the Workflows screen of the project that asked.
void drain_workflow_import(App& app);
// The confirmation's question: the file's name and how many it holds.
std::string workflow_import_question(const WorkflowImport& pending);
// The confirmation's list: each workflow with what it replaces, the first
// lines of its prompt and its starter files, since those are what will run.
// The first kImportListed of them, then how many more the file holds.
inline constexpr std::size_t kImportListed = 25;
std::string workflow_import_listing(const std::vector<workflows::Workflow>& entries);
void confirm_workflow_import(App& app);
void cancel_workflow_import(App& app);

// What the Workflows screen asks of the rest of the program: the user's
// workflow files, the editor window, the project the starter files go to,
// the conversation a run is sent through and the status line.
struct WorkflowsActions {
  virtual ~WorkflowsActions() = default;
  virtual void new_workflow() = 0;
  virtual void edit(const workflows::Workflow& workflow) = 0;
  virtual void install(const workflows::Workflow& workflow) = 0;
  virtual void remove(const std::string& id) = 0;
  virtual void run(const workflows::Workflow& workflow) = 0;
  virtual void export_all() = 0;
  virtual void begin_import() = 0;
  virtual void confirm_import() = 0;
  virtual void cancel_import() = 0;
  virtual void confirm_delete() = 0;
  virtual void cancel_delete() = 0;
  virtual ConfirmText config_question(const workflows::Workflow& workflow) const = 0;
  virtual void confirm_config() = 0;
  virtual void cancel_config() = 0;
};

// The Workflows screen's actions as the operations above carry them out on the App.
class AppWorkflowsActions final : public WorkflowsActions {
 public:
  explicit AppWorkflowsActions(App& app) : app_(app) {}
  void new_workflow() override;
  void edit(const workflows::Workflow& workflow) override;
  void install(const workflows::Workflow& workflow) override { install_workflow(app_, workflow); }
  void remove(const std::string& id) override { request_remove_workflow(app_, id); }
  void run(const workflows::Workflow& workflow) override { run_workflow(app_, workflow); }
  void export_all() override { export_workflows(app_); }
  void begin_import() override { begin_workflow_import(app_); }
  void confirm_import() override { confirm_workflow_import(app_); }
  void cancel_import() override { cancel_workflow_import(app_); }
  void confirm_delete() override { confirm_workflow_delete(app_); }
  void cancel_delete() override { cancel_workflow_delete(app_); }
  ConfirmText config_question(const workflows::Workflow& workflow) const override {
    return workflow_config_confirm_text(app_, workflow);
  }
  void confirm_config() override { confirm_workflow_config(app_); }
  void cancel_config() override { cancel_workflow_config(app_); }

 private:
  App& app_;
};

}  // namespace orvek::desktop
