#pragma once
// The project's file-to-file dependency graph: import edges resolved by each
// language's rules, plus reference edges for identifiers defined in a few
// other files. Pure computation over the indexed files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "intel/symbols.hpp"

namespace orvek::intel {

struct IndexedFile {
  std::filesystem::path path;  // relative to the project root
  std::string language;
  std::vector<Symbol> symbols;
  std::vector<Import> imports;
  std::vector<std::string> references;
  std::uint64_t source_bytes = 0;
};

struct GraphEdge {
  std::filesystem::path from;  // the depending file
  std::filesystem::path to;    // the file depended on
  std::vector<std::string> symbols;  // ascending, distinct
  std::vector<std::string> imports;  // ascending, distinct
  std::size_t weight() const { return symbols.size() + imports.size(); }
};

struct ImportGraph {
  std::filesystem::path root;
  std::vector<IndexedFile> files;
  std::vector<GraphEdge> edges;  // heaviest first, then by from/to path order
};

// The lookup form of a relative path: "/" and "\" both separate, empty and
// inner "." components go, ".." stays, joined by "/".
std::string normalize_path(const std::filesystem::path& path);
std::string normalize_path(std::string_view path);

// Component-by-component byte order of two paths ("/" and "\" both separate),
// so src/a/b.rs sorts before src/a.rs.
bool path_order_less(const std::filesystem::path& a, const std::filesystem::path& b);
bool path_order_less(std::string_view a, std::string_view b);
bool path_order_equal(std::string_view a, std::string_view b);
// The components path_order_less compares, for sorting many paths at once
// (views into `path`).
std::vector<std::string_view> path_order_key(std::string_view path);

ImportGraph build_import_graph(std::vector<IndexedFile> files);

}  // namespace orvek::intel
