#pragma once
// Read-only project views: the inspection report, and the helpers that name
// indexed files and describe dependency edges for `graph`, `related` and `context`.
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "intel/profile.hpp"

namespace orvek::console {

void print_inspection(const intel::ProjectProfile& profile, std::ostream& out);

// At most three items joined with ", "; more give the first three and ", +<rest> more".
std::string summarize_list(const std::vector<std::string>& items);

// "imports <specifiers>", "via <names>", both joined with "; ", or empty.
std::string edge_label(const std::vector<std::string>& specifiers, const std::vector<std::string>& names);

// The indexed file (by its project-relative path, "/" or "\" separated) whose
// components are the last components of `path`; the longest such match wins,
// the earlier one on a tie. So a file is found by its absolute path or its
// relative path, but not by its bare name when it lies in a subfolder.
std::optional<std::size_t> find_indexed_file(const std::vector<std::string>& relative_paths, std::string_view path);

}  // namespace orvek::console
