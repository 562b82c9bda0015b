#pragma once
// Picks the files that matter for a question (or one seed file): seeds by
// name and path matches, spreads relevance along the import graph, fills a
// token budget in rank order, and renders the chosen files as prompt text.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "intel/graph.hpp"
#include "intel/index_store.hpp"

namespace orvek::intel {

inline constexpr std::size_t kMaxQuerySeeds = 6;
inline constexpr std::size_t kMaxReasonWords = 4;
inline constexpr std::size_t kMaxViaNames = 3;

struct ContextFile {
  std::filesystem::path path;
  std::string language;
  std::string reason;
  std::vector<Symbol> symbols;
  std::uint64_t hops = 0;
  double score = 0.0;
  std::uint64_t tokens = 0;  // source characters / 4, rounded up
};

struct ContextPack {
  std::string target;
  std::vector<ContextFile> included;  // rank order, within the budget
  std::vector<ContextFile> omitted;   // rank order, did not fit
  std::uint64_t budget = 0;
  std::uint64_t used = 0;
};

struct ContextSeeds {
  std::vector<std::pair<std::size_t, double>> scores;  // file index, seed score
  std::map<std::size_t, std::string> reasons;           // may be empty
  std::optional<std::filesystem::path> seed_file;       // set when seeding from one file
};

struct RankedFiles {
  std::vector<ContextFile> included;
  std::vector<ContextFile> omitted;
  std::uint64_t used = 0;
};

// Lower-cased words of at least 2 bytes, split at anything but letters,
// digits and '_', in order with repeats.
std::vector<std::string> query_terms(std::string_view question);

// The order of candidates: fewer hops first, then higher score, then path
// order. A NaN score ranks after every number at the same distance, so the
// order stays a strict weak ordering whatever the scores.
bool context_file_is_less(std::uint64_t hops_a, double score_a, const std::filesystem::path& path_a,
                          std::uint64_t hops_b, double score_b, const std::filesystem::path& path_b);

// How much of a pack becomes records: everything, or only the files that fit
// (then `omitted` stays empty), for callers that only send the pack.
enum class PackDetail { Full, IncludedOnly };

ContextPack rank_context_files(const ImportGraph& graph, std::string_view question, std::uint64_t budget);
ContextPack rank_context_files(const IndexView& index, std::string_view question, std::uint64_t budget,
                               PackDetail detail = PackDetail::Full);
RankedFiles rank_from_seeds(const ImportGraph& graph, const ContextSeeds& seeds, std::uint64_t budget);
RankedFiles rank_from_seeds(const IndexView& index, const ContextSeeds& seeds, std::uint64_t budget,
                            PackDetail detail = PackDetail::Full);

// "### path (reason)" and a fenced copy of each included file that can still
// be read as UTF-8; the others are left out silently.
std::string render_context_files(const std::filesystem::path& root, const ContextPack& pack);

}  // namespace orvek::intel
