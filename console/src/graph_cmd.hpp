#pragma once
// `graph`: the project's file dependency graph as plain text.
#include <cstddef>
#include <filesystem>
#include <ostream>

#include "base/result.hpp"
#include "intel/index_store.hpp"

namespace orvek::console {

// Longer graphs end with a count of the edges not shown.
inline constexpr std::size_t kGraphEdgesShown = 60;

// The heading, then one line per edge up to the limit.
void print_graph(const intel::IndexView& graph, std::ostream& out);

// Refreshes the project's index (which also rewrites its cache) and prints
// the graph. Files without an extractor, too large, unreadable or not UTF-8
// are left out; a file whose metadata cannot be read fails the command.
Status graph_command(const std::filesystem::path& folder, std::ostream& out);

}  // namespace orvek::console
