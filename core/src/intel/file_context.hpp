#pragma once
// Choosing one project file by the path a user gave: the seed of a file-centred
// context pack and the filter behind a file's dependencies and dependents.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intel/context.hpp"
#include "intel/graph.hpp"

namespace orvek::intel {

// The components of a project path; "/" and "\" both separate them and empty
// components (repeated or trailing separators) are dropped.
std::vector<std::string_view> project_path_components(std::string_view path);

// True when both paths have the same components, letter case included.
bool same_project_path(std::string_view a, std::string_view b);

// A pack ranked around the first indexed file that is the same project path
// as `path` (score 1.0, reason "seed file"), labelled "file <path>"; none when
// the index holds no such file.
std::optional<ContextPack> context_pack_for_file(const ImportGraph& index, std::string_view path,
                                                 std::uint64_t budget);
std::optional<ContextPack> context_pack_for_file(const IndexView& index, std::string_view path,
                                                 std::uint64_t budget, PackDetail detail = PackDetail::Full);

// The edges whose depending file (dependencies) or depended-on file
// (dependents) is `path`, in the graph's order.
std::vector<GraphEdge> dependencies_of(const ImportGraph& index, std::string_view path);
std::vector<GraphEdge> dependents_of(const ImportGraph& index, std::string_view path);

}  // namespace orvek::intel
