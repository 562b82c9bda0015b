#pragma once
// The Workflows screen: the workflows listed, the catalogue toggle, the
// parameter values typed, the editor's form and the questions waiting for
// the user (an import, a delete, starter files that write the project
// configuration).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workflows/workflows.hpp"

namespace orvek::desktop {

// The workflow editor's form while it is open.
struct WorkflowForm {
  std::string editing_id;  // empty for a new workflow
  std::string name, description, prompt, params_text, error;
  std::vector<workflows::WorkflowResource> resources;  // not shown; carried into the saved workflow
};

// A shared workflows file read and shown to the user before it is merged.
// What is merged is what was shown: the file is not read again on the yes.
struct WorkflowImport {
  std::filesystem::path file;
  std::vector<workflows::Workflow> workflows;  // as the file held them, in file order
  std::string listing;                         // what the question shows of each
};

struct WorkflowsState {
  std::vector<workflows::Workflow> list;
  std::optional<WorkflowForm> form;
  bool show_catalog = false;
  // Typed parameter values under "{workflow id}::{parameter}"; never saved.
  std::map<std::string, std::string> param_values;
  std::optional<WorkflowImport> pending_import;  // waiting for the user's yes
  std::optional<std::string> delete_target;      // the user's own workflow "🗑" asks about
  // A run whose starter files would write the project configuration, waiting
  // for the user's answer before anything is written or sent.
  std::optional<workflows::Workflow> config_question;
};

}  // namespace orvek::desktop
