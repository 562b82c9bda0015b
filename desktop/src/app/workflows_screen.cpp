/*
 * Drives the Workflows screen: paging through the list, offering catalog entries, installing,
 * removing, running, exporting and importing. The list and the ids found in the user's file are
 * kept in WorkflowsState beside a stamp of that file, so it is read again only when the stamp
 * changes, and actions that write the file reload the list afterwards. Deleting, importing and
 * writing project configuration each park their subject in the state until a confirm or cancel
 * function takes it out. Import files are read off the window's thread and collected by
 * drain_workflow_import.
 */
#include "app/workflows_screen.hpp"

#include "app/workflow_editor.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <system_error>

#include "workflows/workflow_catalog.hpp"
#include "workflows/workflow_ops.hpp"
#include "app/conversation_bridge.hpp"
#include "base/join.hpp"
#include "base/lines.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

namespace {

// Values for all workflows share one map, so the id goes in front: parameter "city" of workflow
// "report" is stored under "report::city", apart from a "city" in another workflow.
std::string param_key(std::string_view id, std::string_view param) {
  std::string key(id);
  key += "::";
  key += param;
  return key;
}

// How much of each prompt the import question shows.
constexpr std::size_t kImportPromptLines = 3;
constexpr std::size_t kImportLineChars = 120;

FileChoice workflow_file_choice(std::string title) {
  return FileChoice{.title = std::move(title),
                    .suggested_name = {},
                    .filter_name = kWorkflowFileFilter,
                    .extension = "toml"};
}

}  // namespace

// Without an entry in the user's file there is nothing to remove, hence no tip. An entry of the
// user's that shares its id with a built-in covers that built-in, so removing it brings the
// default back.
std::optional<std::string> WorkflowCard::remove_tip() const {
  if (!user) return std::nullopt;
  return builtin ? "Reset to the built-in default" : "Delete this workflow";
}

namespace {

// The user's file as it stands: its size and time, none when it is missing.
std::optional<std::pair<std::uintmax_t, stdfs::file_time_type>> user_file_stamp() {
  std::error_code ec;
  const stdfs::path path = workflows::workflows_file_path();
  const std::uintmax_t size = stdfs::file_size(path, ec);
  if (ec) return std::nullopt;
  const stdfs::file_time_type time = stdfs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return std::make_pair(size, time);
}

// Callers take the stamp before they read the file. If the file changes between the two, the
// recorded stamp is already out of date and the next check reads again; taken the other way round,
// the change could be missed.
void take_user_ids(UserWorkflowIds& seen, const std::vector<workflows::Workflow>& user,
                   std::optional<std::pair<std::uintmax_t, stdfs::file_time_type>> stamp) {
  seen.ids.clear();
  for (const auto& w : user) seen.ids.insert(w.id);
  seen.stamp = stamp;
}

void follow_user_file(UserWorkflowIds& seen) {
  auto stamp = user_file_stamp();
  // A missing file is read every time: there is nothing to read.
  if (stamp && stamp == seen.stamp) return;
  take_user_ids(seen, workflows::load_user_workflows(), stamp);
}

// Rounds up, so one workflow more than a full page opens a second one. An empty list still counts
// as one page, which lets callers subtract 1 for the last index without wrapping below zero.
std::size_t page_count(std::size_t total) {
  return std::max<std::size_t>(1, (total + kWorkflowsPerPage - 1) / kWorkflowsPerPage);
}

// Works from the right, so places still to be handled do not shift: "1234567" becomes "1234,567"
// and then "1,234,567". Three digits or fewer never enter the loop.
std::string with_separators(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

WorkflowsView workflows_view(App& app) { return workflows_view(app.workflows); }

// Builds a fresh view on each call and refreshes only the user ids; the list itself changes
// through reload_workflows.
WorkflowsView workflows_view(WorkflowsState& workflows) {
  follow_user_file(workflows.user_ids);
  WorkflowsView view;
  view.total = workflows.list.size();
  view.pages = page_count(view.total);
  // A shorter list can leave the remembered page past the end. It is clamped for this view only,
  // and turn_workflows_page does the same clamping before it moves.
  view.page = std::min(workflows.page, view.pages - 1);
  view.first = view.page * kWorkflowsPerPage;
  const std::size_t end = std::min(view.total, view.first + kWorkflowsPerPage);
  for (std::size_t i = view.first; i < end; ++i) {
    const auto& w = workflows.list[i];
    view.cards.push_back(WorkflowCard{w, workflows.user_ids.ids.contains(w.id), workflows::is_builtin_workflow(w.id)});
  }
  // The catalog part offers only what is not in the list yet, matched by id, so an entry
  // disappears from it once it is installed and the list is reloaded.
  for (auto& entry : workflows::catalog_workflows()) {
    const bool listed = std::any_of(workflows.list.begin(), workflows.list.end(),
                                    [&](const workflows::Workflow& w) { return w.id == entry.id; });
    if (!listed) view.catalog.push_back(std::move(entry));
  }
  return view;
}

// Counts from 1 for the reader: with `first` at 0 and 20 cards out of 1,500 it reads "1–20 of
// 1,500". A single page gets no text at all.
std::string workflows_page_text(const WorkflowsView& view) {
  if (view.pages <= 1) return {};
  return with_separators(view.first + 1) + "–" + with_separators(view.first + view.cards.size()) + " of " +
         with_separators(view.total);
}

void turn_workflows_page(WorkflowsState& workflows, int by) {
  const std::size_t last = page_count(workflows.list.size()) - 1;
  const std::size_t now = std::min(workflows.page, last);
  if (by < 0) {
    // Page numbers are unsigned, so a step back larger than the current page must stop at 0
    // instead of wrapping: from page 1, a step of -3 lands on 0.
    workflows.page = now >= static_cast<std::size_t>(-by) ? now - static_cast<std::size_t>(-by) : 0;
  } else {
    workflows.page = std::min(last, now + static_cast<std::size_t>(by));
  }
}

void reload_workflows(WorkflowsState& workflows) {
  auto stamp = user_file_stamp();
  // Opening the screen again over an unchanged file reads nothing.
  if (stamp && stamp == workflows.user_ids.stamp && !workflows.list.empty()) return;
  std::vector<workflows::Workflow> user = workflows::load_user_workflows();
  // The ids are taken before the next line moves the user's workflows into the combined list.
  take_user_ids(workflows.user_ids, user, stamp);
  workflows.list = workflows::list_workflows(std::move(user));
}

std::string& workflow_param_value(App& app, std::string_view id, std::string_view param) {
  return workflow_param_value(app.workflows, id, param);
}

// Looking up a value creates it empty on first use, so an input field can edit the returned text
// in place. workflow_values is the reading side and adds nothing to the state.
std::string& workflow_param_value(WorkflowsState& workflows, std::string_view id, std::string_view param) {
  return workflows.param_values[param_key(id, param)];
}

// Each parameter gets an entry, empty when nothing was typed, so ready_to_run can name the one
// that is lacking.
std::map<std::string, std::string> workflow_values(const App& app, const workflows::Workflow& workflow) {
  std::map<std::string, std::string> values;
  for (const auto& p : workflow.params) {
    auto it = app.workflows.param_values.find(param_key(workflow.id, p));
    values[p] = it == app.workflows.param_values.end() ? std::string() : it->second;
  }
  return values;
}

// Stores a copy in the user's file, the same write as the editor's save. The reload then makes it
// part of the list, and on failure the list is left as it was.
void install_workflow(App& app, const workflows::Workflow& workflow) {
  if (auto saved = workflows::save_workflow(workflow); !saved.ok()) {
    app.project.status = "Could not install workflow: " + saved.error();
    return;
  }
  reload_workflows(app.workflows);
  app.project.status = "Installed “" + workflow.name + "”.";
}

void remove_workflow(App& app, const std::string& id) {
  if (auto removed = workflows::delete_workflow(id); !removed.ok()) {
    app.project.status = "Could not remove workflow: " + removed.error();
    return;
  }
  reload_workflows(app.workflows);
  app.project.status = "Workflow removed.";
}

void request_remove_workflow(App& app, const std::string& id) { app.workflows.delete_target = id; }

ConfirmText workflow_delete_text(const App& app) { return workflow_delete_text(app.workflows); }

ConfirmText workflow_delete_text(const WorkflowsState& workflows) {
  // With no target, or an id that is not in the list, the lookup finds no name and the id itself
  // stands in the question.
  const std::string id = workflows.delete_target.value_or("");
  std::string name = id;
  for (const auto& w : workflows.list) {
    if (w.id == id) name = w.name;
  }
  if (workflows::is_builtin_workflow(id)) {
    return {.title = "Reset workflow",
            .question = "Reset this workflow to the built-in default?",
            .strong = name,
            .warning = "Your changes to it are removed and cannot be brought back.",
            .confirm = "Reset"};
  }
  return {.title = "Delete workflow",
          .question = "Delete this workflow?",
          .strong = name,
          .warning = "It is removed from your workflows and cannot be brought back.",
          .confirm = "Delete"};
}

void confirm_workflow_delete(App& app) {
  if (!app.workflows.delete_target) return;
  // Copied out first: the reset on the next line destroys the stored id, and remove_workflow still
  // needs it. The question is closed even when the removal then fails.
  const std::string id = *app.workflows.delete_target;
  app.workflows.delete_target.reset();
  remove_workflow(app, id);
}

void cancel_workflow_delete(App& app) { app.workflows.delete_target.reset(); }

namespace {

// Whether every value is filled in and, for starter files, a project is open;
// otherwise the status says what is missing.
bool ready_to_run(App& app, const workflows::Workflow& workflow) {
  // Parameters are checked in their own order and the first blank one ends the check, so the
  // status names one at a time. Text made of blanks alone counts as missing.
  const std::map<std::string, std::string> values = workflow_values(app, workflow);
  for (const auto& p : workflow.params) {
    auto it = values.find(p);
    if (it == values.end() || utf8::is_blank(it->second)) {
      app.project.status = "Fill in '" + p + "' before running “" + workflow.name + "”.";
      return false;
    }
  }
  const std::string root = trimmed_project(app);
  // Passed so that a folder that can't be examined counts as absent instead of throwing. Workflows
  // without starter files run with no project open.
  std::error_code ec;
  if (!workflow.resources.empty() && (root.empty() || !stdfs::is_directory(root, ec))) {
    // Starter files need a project to land in; nothing is written or sent.
    app.project.status = "Open a project folder first — “" + workflow.name + "” adds starter files to it.";
    return false;
  }
  return true;
}

// Expects ready_to_run to have passed. The agreement flag travels on to the resource writer, so a
// caller passes true only after the user said yes to the configuration question.
void send_workflow(App& app, const workflows::Workflow& workflow, bool project_config_agreed) {
  const std::string root = trimmed_project(app);
  app.conversation.composer_text = workflows::fill_workflow_prompt(workflow, workflow_values(app, workflow));
  app.conversation.agent_mode = true;
  app.layout.ziru_agent_mode.reset();  // chosen for the Ziru conversation on purpose
  app.layout.screen = Screen::Chat;
  // The files are written after the checkpoint, so a starter file that
  // replaces the user's uncommitted text leaves that text in the checkpoint.
  // Both happen on the run's thread, which reports them to the window.
  send_message_from_app(app, [root, resources = workflow.resources,
                              project_config_agreed](conversation::ui::Prepared& shown) {
    // Works on its own copies of the root and the resources, because it runs on another thread
    // after this function has returned, when the workflow passed in may be gone.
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

// The way in from a card. Whatever is missing is reported first, so the configuration question is
// raised only for a workflow that could otherwise run.
void run_workflow(App& app, const workflows::Workflow& workflow) {
  if (!ready_to_run(app, workflow)) return;
  if (!workflows::resources_touching_project_config(stdfs::path(trimmed_project(app)), workflow.resources).empty()) {
    // A whole copy is parked, not an id, so the answer applies to the workflow as it was asked
    // about even if the list is reloaded meanwhile.
    app.workflows.config_question = workflow;
    return;
  }
  send_workflow(app, workflow, false);
}

ConfirmText workflow_config_confirm_text(const App& app, const workflows::Workflow& workflow) {
  // Worked out against the project open now, with the same call that raised the question, and
  // shown one path a line.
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
  if (!app.workflows.config_question) return;
  const workflows::Workflow workflow = std::move(*app.workflows.config_question);
  app.workflows.config_question.reset();
  // Checked a second time since the values or the project may have changed while the question
  // stood open. If something is missing now, the status says so and the question does not come
  // back.
  if (ready_to_run(app, workflow)) send_workflow(app, workflow, true);
}

void cancel_workflow_config(App& app) {
  if (!app.workflows.config_question) return;
  // Written before the reset, which destroys the workflow whose name it uses.
  app.project.status = "“" + app.workflows.config_question->name + "” was not run; nothing was written.";
  app.workflows.config_question.reset();
}

void export_workflows(App& app) {
  // Read straight from the user's file, so built-ins the user never changed are not exported. The
  // check for an empty result comes before the dialog, sparing the user a choice of file with
  // nothing to put in it.
  const std::vector<workflows::Workflow> own = workflows::load_user_workflows();
  if (own.empty()) {
    app.project.status = "No personal workflows yet — install one from the Catalog or create one first.";
    return;
  }
  if (!app.hooks.pick_save_file) return;
  FileChoice choice = workflow_file_choice("Export workflows");
  choice.suggested_name = workflows::kWorkflowExportFileName;
  const auto path = app.hooks.pick_save_file(choice);
  if (!path) return;
  if (auto written = workflows::workflows_to_toml(*path, own); !written.ok()) {
    app.project.status = "Export failed: " + written.error();
    return;
  }
  app.project.status = "Exported " + std::to_string(own.size()) + " workflow(s).";
}

void begin_workflow_import(App& app) {
  if (!app.hooks.pick_open_file) return;
  const auto path = app.hooks.pick_open_file(workflow_file_choice("Import workflows"));
  if (!path) return;
  auto& pending = app.workflows.import_read;
  // The reader is created once and reused, so choosing a second file goes to the same reader and
  // drain_workflow_import can tell that more is still to come.
  if (!pending) pending = std::make_shared<WorkflowImportRead>();
  pending->reading_status = "Reading " + utf8::decode_lossy(path->filename().string()) + "…";
  app.project.status = pending->reading_status;
  // The project's generation is captured at the moment of choosing and travels with the result, so
  // the answer can later be matched against the project open by then.
  pending->read.request(app, [file = *path, generation = app.project.generation] {
    return read_workflow_import(file, generation);
  });
}

WorkflowImportFound read_workflow_import(const stdfs::path& file, std::uint64_t generation) {
  WorkflowImportFound found;
  found.generation = generation;
  // Runs on a worker thread, where an exception would end the program:
  // whatever goes wrong is told on the status line instead.
  try {
    workflows::WorkflowsRead read = workflows::read_workflows_file(file);
    // A file over the size limit is refused like an unreadable one, and a readable file with no
    // workflows gets its own message below.
    if (read.unreadable || read.problem == workflows::kWorkflowsFileTooLarge) {
      found.status = "Nothing imported: " + read.problem + ".";
    } else if (read.workflows.empty()) {
      found.status = "No workflows found in that file.";
    } else {
      // Built before the workflows are moved on the next line, and here on the worker, because it
      // reads the user's file as well.
      std::string listing = workflow_import_listing(read.workflows);
      found.import = WorkflowImport{file, std::move(read.workflows), std::move(listing)};
    }
  } catch (const std::exception& e) {
    // Clears anything already stored, so a failure carries a status and no import to confirm.
    found.import.reset();
    found.status = "Nothing imported: " + std::string(e.what()) + ".";
  }
  return found;
}

// Meant to be called repeatedly from the window's side: it returns at once when no import was
// started or no result has arrived.
void drain_workflow_import(App& app) {
  if (!app.workflows.import_read) return;
  WorkflowImportRead& pending = *app.workflows.import_read;
  std::optional<WorkflowImportFound> found = pending.read.take(app);
  // Another file chosen meanwhile is read next; its own answer follows.
  if (!found || pending.read.busy()) return;
  // Cleared only while it still shows the reading message; a status set by something else in the
  // meantime is left standing.
  if (app.project.status == pending.reading_status) app.project.status.clear();
  // A result for another project, or one arriving after the user left this screen, is dropped
  // without a word, so no import question turns up out of place.
  if (found->generation != app.project.generation || app.layout.screen != Screen::Workflows) return;
  // A successful read brings an empty status and an import; a failed one brings a reason and no
  // import, which also takes back a question still open from an earlier file.
  app.project.status = std::move(found->status);
  app.workflows.pending_import = std::move(found->import);
}

std::string workflow_import_question(const WorkflowImport& pending) {
  return utf8::decode_lossy(pending.file.filename().string()) + " holds " + std::to_string(pending.workflows.size()) +
         " workflow(s). Import them?";
}

std::string workflow_import_listing(const std::vector<workflows::Workflow>& entries) {
  std::map<std::string, std::string> mine, builtin;
  // If an id occurs twice, try_emplace keeps the first name.
  for (const auto& w : workflows::load_user_workflows()) mine.try_emplace(w.id, w.name);
  for (const auto& w : workflows::builtin_workflows()) builtin.try_emplace(w.id, w.name);
  std::string text;
  const std::size_t listed = std::min(entries.size(), kImportListed);
  for (std::size_t at = 0; at < listed; ++at) {
    const workflows::Workflow& w = entries[at];
    if (!text.empty()) text += "\n";
    text += "• " + w.id + " — " + w.name;
    // The user's own entry is looked up first. When an id is both the user's and built-in, the
    // line names the user's version, as that is the text the import would replace.
    if (auto it = mine.find(w.id); it != mine.end()) {
      text += " · replaces your “" + it->second + "”";
    } else if (auto b = builtin.find(w.id); b != builtin.end()) {
      text += " · replaces the built-in “" + b->second + "”";
    }
    text += "\n";
    // What will run: the prompt's first lines and the files it adds.
    const std::vector<std::string_view> lines = split_lines(w.prompt);
    for (std::size_t i = 0; i < lines.size() && i < kImportPromptLines; ++i) {
      std::string_view line = lines[i];
      // Counted in characters, not bytes, so a cut does not split one. A line of 120 is shown
      // whole; one of 121 is cut to 119 plus the ellipsis, again 120 wide.
      const bool cut = utf8::char_count(line) > kImportLineChars;
      text += i == 0 ? "    Prompt: " : "            ";
      text += std::string(cut ? utf8::take_chars(line, kImportLineChars - 1) : line) + (cut ? "…" : "") + "\n";
    }
    if (lines.empty()) text += "    Prompt: (empty)\n";
    if (lines.size() > kImportPromptLines) text += "            …\n";
    if (!w.resources.empty()) {
      std::vector<std::string> paths;
      for (const auto& r : w.resources) paths.push_back(r.path);
      text += "    Starter files: " + join(paths, ", ") + "\n";
    }
  }
  // Entries past the limit are only counted here, yet confirming imports them as well, so the
  // reader must be told how many there are.
  if (entries.size() > listed) text += "\n… and " + with_separators(entries.size() - listed) + " more.\n";
  return text;
}

void confirm_workflow_import(App& app) {
  if (!app.workflows.pending_import) return;
  // Imports the workflows held since the question was built and does not read the file again, so a
  // change to it in between can't bring in something the listing did not show.
  std::vector<workflows::Workflow> shown = std::move(app.workflows.pending_import->workflows);
  app.workflows.pending_import.reset();
  auto imported = workflows::import_workflow_list(std::move(shown));
  if (!imported.ok()) {
    app.project.status = "Import failed: " + imported.error();
    return;
  }
  reload_workflows(app.workflows);
  // Reports the number returned by the import, not the size of the list handed in.
  app.project.status = "Imported " + std::to_string(*imported) + " workflow(s).";
}

void cancel_workflow_import(App& app) { app.workflows.pending_import.reset(); }

void AppWorkflowsActions::new_workflow() { new_workflow_form(app_); }

void AppWorkflowsActions::edit(const workflows::Workflow& workflow) { edit_workflow_form(app_, workflow); }

}  // namespace orvek::desktop
