#include "graph_cmd.hpp"

#include <string>

#include "inspect_cmd.hpp"
#include "intel/index_builder.hpp"
#include "related_cmd.hpp"
#include "terminal.hpp"

namespace orvek::console {

void print_graph(const intel::ImportGraph& graph, std::ostream& out) {
  out << "Orvek Ziru Dependency Graph \xE2\x80\x94 " << graph.files.size() << " files, " << graph.edges.size()
      << " edges\n\n";
  if (graph.edges.empty()) {
    out << "No cross-file dependencies inferred.\n";
    return;
  }
  std::size_t shown = 0;
  for (const intel::GraphEdge& e : graph.edges) {
    if (shown == kGraphEdgesShown) break;
    ++shown;
    out << "  " << shown_path(e.from) << "  ->  " << shown_path(e.to) << "   [" << e.weight() << "] "
        << strip_control_sequences(edge_label(e.imports, e.symbols)) << "\n";
  }
  if (graph.edges.size() > kGraphEdgesShown) {
    out << "  \xE2\x80\xA6 " << graph.edges.size() - kGraphEdgesShown << " more edges\n";
  }
}

Status graph_command(const std::filesystem::path& folder, std::ostream& out) {
  auto graph = intel::build_project_index(folder);
  if (!graph.ok()) return std::move(graph).take_error();
  print_graph(graph.value(), out);
  return {};
}

}  // namespace orvek::console
