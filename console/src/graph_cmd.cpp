/*
 * Prints the edges between a project's files as text, one line each, up to a fixed limit. The
 * command opens the index and hands its view to the printer, which writes straight to the stream;
 * when opening fails, the error is returned before anything is printed.
 */
#include "graph_cmd.hpp"

#include <algorithm>
#include <string>

#include "inspect_cmd.hpp"
#include "intel/index_builder.hpp"
#include "related_cmd.hpp"
#include "terminal.hpp"

namespace orvek::console {

void print_graph(const intel::IndexView& graph, std::ostream& out) {
  out << "Orvek Ziru Dependency Graph \xE2\x80\x94 " << graph.file_count() << " files, " << graph.edge_count()
      << " edges\n\n";
  if (graph.edge_count() == 0) {
    out << "No cross-file dependencies inferred.\n";
    return;
  }
  // Only the edges shown become records.
  const std::size_t shown = std::min(graph.edge_count(), kGraphEdgesShown);
  for (std::size_t k = 0; k < shown; ++k) {
    const intel::GraphEdge e = graph.graph_edge(k);
    out << "  " << shown_path(e.from) << "  ->  " << shown_path(e.to) << "   [" << e.weight() << "] "
        << strip_control_sequences(edge_label(e.imports, e.symbols)) << "\n";
  }
  // With 75 edges and a limit of 60, the last line reports 15 more; the test also keeps this
  // unsigned subtraction from wrapping.
  if (graph.edge_count() > kGraphEdgesShown) {
    out << "  \xE2\x80\xA6 " << graph.edge_count() - kGraphEdgesShown << " more edges\n";
  }
}

Status graph_command(const std::filesystem::path& folder, std::ostream& out) {
  auto index = intel::open_project_index(folder);
  if (!index.ok()) return std::move(index).take_error();
  print_graph(index.value().view(), out);
  return {};
}

}  // namespace orvek::console
