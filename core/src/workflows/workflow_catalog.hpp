#pragma once
// The workflows shipped with the program: the built-ins every list shows, and
// the catalogue offered for installation.
#include <vector>

#include "workflows/workflows.hpp"

namespace orvek::workflows {

// The six built-in workflows, fresh on every call.
std::vector<Workflow> builtin_workflows();

// The seven catalogue workflows, fresh on every call.
std::vector<Workflow> catalog_workflows();

}  // namespace orvek::workflows
