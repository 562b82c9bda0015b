#pragma once
// Choosing one project file by the path a user gave: the seed of a file-centred
// context pack and the filter behind a file's dependencies and dependents.
#include <string>
#include <string_view>
#include <vector>

namespace orvek::intel {

// The components of a project path; "/" and "\" both separate them and empty
// components (repeated or trailing separators) are dropped.
std::vector<std::string_view> project_path_components(std::string_view path);

// True when both paths have the same components, letter case included.
bool same_project_path(std::string_view a, std::string_view b);

}  // namespace orvek::intel
