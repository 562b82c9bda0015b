#pragma once
// The per-project symbol index cache (index.json in the project state folder):
// what each source file's extractor returned, keyed by the file's normalised
// relative path, so a later index only re-extracts files that changed.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "intel/symbols.hpp"

namespace orvek::intel {

using u128 = unsigned __int128;

struct CachedFile {
  std::uint64_t size = 0;
  u128 mtime_ns = 0;  // since 1970, 0 for earlier times
  std::string language;
  std::vector<Symbol> symbols;
  std::vector<Import> imports;
  std::vector<std::string> references;
  std::uint64_t source_bytes = 0;  // Unicode scalar values, not bytes

  bool operator==(const CachedFile&) const = default;
};

struct IndexCache {
  std::uint32_t version = 1;
  std::map<std::string, CachedFile> files;  // ascending by key bytes

  bool operator==(const IndexCache&) const = default;
};

inline constexpr std::uint32_t kIndexCacheVersion = 1;

// <root>/.orvek-ziru/index.json
std::filesystem::path index_cache_path(const std::filesystem::path& root);

// The compact JSON text that is stored; equal caches give equal bytes.
std::string serialize_index_cache(const IndexCache& cache);

// One entry of a cache held elsewhere than in an IndexCache.
struct CacheEntryRef {
  std::string_view key;
  const CachedFile* file = nullptr;
};

// The text serialize_index_cache gives for a cache of these entries
// (ascending by key bytes, each key once) and this version.
std::string serialize_index_entries(std::uint32_t version, std::span<const CacheEntryRef> entries);

// Reads stored text. Any problem (syntax, types, ranges, duplicate fields,
// unknown kinds, trailing text) makes the whole text unreadable: nullopt.
// A readable file of another version is returned as read.
std::optional<IndexCache> parse_index_cache(std::string_view text);

// Never fails: a missing, damaged or other-version file gives the empty cache.
IndexCache load_index_cache(const std::filesystem::path& root);
// The same, but says when there was no readable cache of this version.
std::optional<IndexCache> read_index_cache(const std::filesystem::path& root);
// True when index.json reads but does not parse (an older version that
// parses is not damaged, just stale); one that cannot be read is left to the
// read, which moves aside only what is plainly not a record.
bool index_cache_damaged(const std::filesystem::path& root);

// Creates the state folder when needed and replaces the file whole.
Status save_index_cache(const std::filesystem::path& root, const IndexCache& cache);
// The same for entries held elsewhere, as serialize_index_entries takes them,
// at this build's version.
Status save_index_entries(const std::filesystem::path& root, std::span<const CacheEntryRef> entries);

// Plain decimal digits of a 128-bit count.
std::string format_u128(u128 value);

}  // namespace orvek::intel
