/*
 * Turns a path argument into a printed list of the files it imports and the files that import it.
 * The argument first decides which folder is indexed, then the same argument is looked up among
 * the paths of the resulting import graph, and the edges touching the match are printed in both
 * directions. Text from paths and edge labels passes through strip_control_sequences before it
 * reaches the output.
 */
#include "related_cmd.hpp"

#include <system_error>

#include "base/utf8.hpp"
#include "files/walker.hpp"
#include "inspect_cmd.hpp"
#include "intel/file_context.hpp"
#include "intel/index_builder.hpp"
#include "terminal.hpp"

namespace orvek::console {

namespace stdfs = std::filesystem;

namespace {

// Whether `path` names something at or below `folder` (both made absolute
// and resolved as far as they exist).
bool lies_inside(const stdfs::path& path, const stdfs::path& folder) {
  std::error_code ec;
  const stdfs::path p = stdfs::weakly_canonical(stdfs::absolute(path, ec), ec);
  if (ec) return false;
  const stdfs::path f = stdfs::weakly_canonical(folder, ec);
  if (ec) return false;
  // Compares whole path components, so `/work/app2` does not count as inside `/work/app` although
  // the text starts the same. A folder lies inside itself, because the loop then runs out without
  // a mismatch.
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty() && std::next(fi) == f.end()) break;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

}  // namespace

stdfs::path folder_to_index(const stdfs::path& path) {
  std::error_code ec;
  const stdfs::file_status status = stdfs::symlink_status(path, ec);
  // symlink_status looks at the link itself, so a link to a folder goes on to the parent lookup
  // below, as a file does.
  if (!ec && stdfs::is_directory(status)) return path;
  stdfs::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  // A file is seen as part of its project, where its absolute imports resolve:
  // the work tree holding it, else the folder the user works in.
  if (auto git = files::find_git_root(parent)) return *git;
  // On success current_path clears the error that symlink_status may have left in `ec`, so the
  // test below sees only its own failure.
  const stdfs::path cwd = stdfs::current_path(ec);
  if (!ec && lies_inside(parent, cwd)) return cwd;
  return parent;
}

std::vector<std::string> indexed_paths(const intel::ImportGraph& index) {
  std::vector<std::string> out;
  out.reserve(index.files.size());
  for (const auto& f : index.files) out.push_back(f.path.native());
  return out;
}

std::string shown_path(const stdfs::path& path) { return strip_control_sequences(utf8::decode_lossy(path.native())); }

namespace {

void print_edges(std::string_view heading, const std::vector<intel::GraphEdge>& edges, bool show_target,
                 std::ostream& out) {
  out << heading << " (" << edges.size() << "):\n";
  if (edges.empty()) {
    out << "  (none inferred)\n";
    return;
  }
  for (const auto& e : edges) {
    out << "  [" << e.weight() << "] " << shown_path(show_target ? e.to : e.from) << "   "
        << strip_control_sequences(edge_label(e.imports, e.symbols)) << "\n";
  }
}

}  // namespace

Status related_command(const std::string& path, std::ostream& out) {
  auto index = intel::build_project_index(folder_to_index(path));
  if (!index.ok()) return std::move(index).take_error();
  const intel::ImportGraph& graph = index.value();

  // The result is a position in the list from indexed_paths, which keeps the order of graph.files;
  // that is why it can index graph.files directly.
  const auto found = find_indexed_file(indexed_paths(graph), path);
  if (!found) {
    out << "No indexed file matched `" << strip_control_sequences(utf8::decode_lossy(path))
        << "`. It may be unsupported, empty, or ignored.\n";
    return {};
  }
  const intel::IndexedFile& file = graph.files[*found];
  const std::string& rel = file.path.native();
  out << "Related files for " << shown_path(file.path) << "\n"
      << "  (" << file.symbols.size() << " symbols, " << file.imports.size() << " imports)\n\n";
  print_edges("Depends on", intel::dependencies_of(graph, rel), true, out);
  out << "\n";
  print_edges("Depended on by", intel::dependents_of(graph, rel), false, out);
  return {};
}

}  // namespace orvek::console
