/*
 * Scans the graph's files in index order, gives the first match to rank_from_seeds as the single
 * seed, and moves the ranking's result into a pack.
 */
#include "intel/file_pack.hpp"

#include "intel/file_context.hpp"

namespace orvek::intel {

std::optional<ContextPack> context_pack_for_file(const ImportGraph& graph, std::string_view path,
                                                 std::uint64_t budget) {
  for (std::size_t i = 0; i < graph.files.size(); ++i) {
    if (!same_project_path(graph.files[i].path.generic_string(), path)) continue;
    ContextSeeds seeds;
    seeds.scores.emplace_back(i, 1.0);
    seeds.reasons.emplace(i, "seed file");
    seeds.seed_file = graph.files[i].path;
    RankedFiles ranked = rank_from_seeds(graph, seeds, budget);
    ContextPack pack;
    // The label keeps the caller's spelling of the path, while seed_file holds the indexed one.
    pack.target = "file " + std::string(path);
    pack.budget = budget;
    pack.included = std::move(ranked.included);
    pack.omitted = std::move(ranked.omitted);
    pack.used = ranked.used;
    return pack;
  }
  return std::nullopt;
}

}  // namespace orvek::intel
