#pragma once
// The Workflows screen: the workflows listed, the catalogue toggle, the
// parameter values typed, the editor's form and the questions waiting for
// the user (an import, a delete, starter files that write the project
// configuration).
#include <filesystem>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "workflows/workflows.hpp"

namespace orvek::desktop {

// The workflow editor's form while it is open.
struct WorkflowForm {
  std::string editing_id;  // empty for a new workflow
  std::string name, description, prompt, params_text, error;
  std::vector<workflows::WorkflowResource> resources;  // not shown; carried into the saved workflow
  // The texts as the form opened: closing with others drops what was typed,
  // so it asks first and waits here for the answer.
  std::string opened_name, opened_description, opened_prompt, opened_params;
  bool discard_question = false;
};

// A shared workflows file read and shown to the user before it is merged.
// What is merged is what was shown: the file is not read again on the yes.
struct WorkflowImport {
  std::filesystem::path file;
  std::vector<workflows::Workflow> workflows;  // as the file held them, in file order
  std::string listing;                         // what the question shows of each
};

// The ids of the user's own workflows as last read, and the file's size and
// time then: the cards' flags follow the file, which is read again only
// when it changed.
struct UserWorkflowIds {
  std::set<std::string> ids;
  std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>> stamp;
};

struct WorkflowsState {
  std::vector<workflows::Workflow> list;
  // The page of the list the screen shows; a list of thousands is never
  // laid out whole.
  std::size_t page = 0;
  UserWorkflowIds user_ids;
  std::optional<WorkflowForm> form;
  bool show_catalog = false;
  // Typed parameter values under "{workflow id}::{parameter}"; never saved.
  std::map<std::string, std::string> param_values;
  std::optional<WorkflowImport> pending_import;  // waiting for the user's yes
  // The chosen file being read and parsed off the window's thread; its
  // question waits for it (defined beside the screen's operations).
  std::shared_ptr<struct WorkflowImportRead> import_read;
  std::optional<std::string> delete_target;      // the user's own workflow "🗑" asks about
  // A run whose starter files would write the project configuration, waiting
  // for the user's answer before anything is written or sent.
  std::optional<workflows::Workflow> config_question;
};

}  // namespace orvek::desktop
