#pragma once
// Opens or refreshes a project's symbol index: walks the project, reuses the
// cached entry of every file whose size and modification time are unchanged,
// extracts the rest (in parallel), rewrites the cache and builds the graph.
// When nothing changed, the binary image of the last build stands in for
// reading the cache and building the graph again.
#include <cstdint>
#include <filesystem>

#include "base/result.hpp"
#include "intel/graph.hpp"
#include "intel/index_cache.hpp"
#include "intel/index_store.hpp"

namespace orvek::intel {

// Larger source files are neither indexed nor cached.
inline constexpr std::uint64_t kExtractSizeLimit = 1'500'000;

// Nanoseconds since 1970 of the file's last write (0 before 1970), or an error.
Result<u128> file_mtime_ns(const std::filesystem::path& path);

// `path` may be the project folder or anything inside it; the root is the
// enclosing git working tree when there is one. Errors: the path cannot be
// resolved, the walk fails, or a listed file's metadata cannot be read.
Result<ImportGraph> build_project_index(const std::filesystem::path& path);

// The same index as its binary image, for callers that read a little of a
// large index: mapped from index.bin when that still describes the project,
// else built as above (and stored) and held in memory.
struct ProjectIndex {
  std::filesystem::path root;
  StoredIndex stored;
  const IndexView& view() const { return stored.view(); }
};
Result<ProjectIndex> open_project_index(const std::filesystem::path& path);

}  // namespace orvek::intel
