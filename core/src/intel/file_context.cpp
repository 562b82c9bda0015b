/*
 * Answers questions about one named file of an index: which files belong in its context, and which
 * edges leave or reach it. Paths are compared by components, so separator style and doubled or
 * outer slashes do not matter. A context pack comes from finding the file's position, seeding the
 * ranking with it and wrapping the result.
 */
#include "intel/file_context.hpp"

namespace orvek::intel {

std::vector<std::string_view> project_path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last component is flushed too. "/src//a.ts" gives "src"
  // and "a.ts"; "." and ".." are kept as ordinary components.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool same_project_path(std::string_view a, std::string_view b) {
  // Component by component in step, without lists: this runs once per indexed
  // file when looking for one.
  const auto next = [](std::string_view p, std::size_t& at) -> std::optional<std::string_view> {
    while (at < p.size() && (p[at] == '/' || p[at] == '\\')) ++at;
    if (at >= p.size()) return std::nullopt;
    const std::size_t start = at;
    while (at < p.size() && p[at] != '/' && p[at] != '\\') ++at;
    return p.substr(start, at - start);
  };
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    const auto x = next(a, i);
    const auto y = next(b, j);
    // Equal only if both paths run out in the same round: "src" against "src/a.ts" ends with one
    // side empty and gives false.
    if (!x || !y) return !x && !y;
    if (*x != *y) return false;
  }
}

std::optional<ContextPack> context_pack_for_file(const IndexView& index, std::string_view path,
                                                 std::uint64_t budget, PackDetail detail) {
  std::optional<std::size_t> seed;
  for (std::size_t i = 0; i < index.file_count(); ++i) {
    if (same_project_path(index.path(i), path)) {
      seed = i;
      break;
    }
  }
  // No pack at all means the file is not in the index, which callers can tell from a pack where
  // nothing fitted.
  if (!seed) return std::nullopt;

  ContextSeeds seeds;
  seeds.scores.emplace_back(*seed, 1.0);
  seeds.reasons.emplace(*seed, "seed file");
  // Uses the index's own spelling of the path, while the target below keeps the caller's.
  seeds.seed_file = std::filesystem::path(std::string(index.path(*seed)));
  RankedFiles ranked = rank_from_seeds(index, seeds, budget, detail);

  ContextPack pack;
  pack.target = "file " + std::string(path);
  pack.budget = budget;
  pack.used = ranked.used;
  pack.included = std::move(ranked.included);
  pack.omitted = std::move(ranked.omitted);
  return pack;
}

std::optional<ContextPack> context_pack_for_file(const ImportGraph& index, std::string_view path,
                                                 std::uint64_t budget) {
  // The graph is encoded so that both overloads rank through the same code. `held` must stay alive
  // during the call, because the view reads from it.
  const StoredIndex held = StoredIndex::hold(encode_index_store({}, {}, index));
  return context_pack_for_file(held.view(), path, budget);
}

namespace {

// `side` picks which end of an edge is compared. Matching edges are copied out in index order, and
// an unknown path gives an empty list.
template <typename Side>
std::vector<GraphEdge> edges_where(const ImportGraph& index, std::string_view path, Side side) {
  const std::vector<std::string_view> wanted = project_path_components(path);
  std::vector<GraphEdge> out;
  for (const GraphEdge& e : index.edges) {
    if (project_path_components(side(e).native()) == wanted) out.push_back(e);
  }
  return out;
}

}  // namespace

// Edges that start at the file; dependents_of takes those that end there. The lambdas return
// references so that no path is copied per edge.
std::vector<GraphEdge> dependencies_of(const ImportGraph& index, std::string_view path) {
  return edges_where(index, path, [](const GraphEdge& e) -> const std::filesystem::path& { return e.from; });
}

std::vector<GraphEdge> dependents_of(const ImportGraph& index, std::string_view path) {
  return edges_where(index, path, [](const GraphEdge& e) -> const std::filesystem::path& { return e.to; });
}

}  // namespace orvek::intel
