#pragma once
// The binary image of a project's index (index.bin beside index.json): the
// freshness key of every cache entry and the import graph built from them, in
// fixed-width tables over one area of text. A warm run maps the file and reads
// the records it needs where they lie, instead of parsing the whole JSON cache
// and building a string per symbol and edge. index.json stays the cache that
// counts: the image names the index.json it was made with and is made again
// whenever that file changed, the image cannot be read, or its version differs.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "intel/graph.hpp"
#include "intel/index_cache.hpp"

namespace orvek::intel {

inline constexpr std::uint32_t kIndexStoreVersion = 2;

// <root>/.orvek-ziru/index.bin
std::filesystem::path index_store_path(const std::filesystem::path& root);

// Which index.json an image was made with.
struct IndexStamp {
  std::uint64_t size = 0;
  u128 mtime_ns = 0;
  std::uint64_t inode = 0;
  bool operator==(const IndexStamp&) const = default;
};

// The stamp of <root>/.orvek-ziru/index.json; none when it cannot be looked at.
std::optional<IndexStamp> index_json_stamp(const std::filesystem::path& root);

// One cache entry's key and the file facts that keep it fresh.
struct StoreEntry {
  std::string_view key;
  std::uint64_t size = 0;
  u128 mtime_ns = 0;
};

// One neighbour of a file in the graph taken as undirected: the other file and
// the edge's weight, listed per file in edge order.
struct StoreNeighbour {
  std::uint32_t file = 0;
  std::uint32_t weight = 0;
};

// `entries` ascending by key bytes, each key once.
std::string encode_index_store(const IndexStamp& stamp, const std::vector<StoreEntry>& entries,
                               const ImportGraph& graph);

// A checked view of an image; the bytes must outlive it.
class IndexView {
 public:
  // Nullopt when the bytes are not a readable image of this version. The
  // tables every run reads are checked here; the records of symbols,
  // imports, names and edges as they are read, so that a run reads only the
  // pages it needs. A read that meets a record pointing outside the image
  // gives nothing (no symbols, names or edge) and marks the image damaged.
  static std::optional<IndexView> open(std::string_view bytes);

  // Whether a read met a damaged record.
  bool damaged() const { return damaged_->load(std::memory_order_relaxed); }

  IndexStamp stamp() const;

  std::size_t entry_count() const { return entries_; }
  StoreEntry entry(std::size_t i) const;
  std::optional<std::size_t> find_entry(std::string_view key) const;
  // The first entry in [from, to) whose key is not below `key` (`to` when
  // none); with `from` and `to` bounding the keys of one folder, a look-up
  // there compares a few keys instead of the whole table's worth.
  std::size_t entry_lower_bound(std::string_view key, std::size_t from, std::size_t to) const;
  // The same as find_entry, looking only in [from, to).
  std::optional<std::size_t> find_entry(std::string_view key, std::size_t from, std::size_t to) const;

  // The graph's files, in its order.
  std::size_t file_count() const { return files_; }
  std::string_view path(std::size_t file) const;
  std::string_view language(std::size_t file) const;
  std::uint64_t source_bytes(std::size_t file) const;
  // The file's place in path component order; equal paths share one.
  std::uint32_t path_rank(std::size_t file) const;
  std::size_t symbol_count(std::size_t file) const;
  std::string_view symbol_name(std::size_t file, std::size_t k) const;
  std::vector<Symbol> symbols(std::size_t file) const;
  std::span<const StoreNeighbour> neighbours(std::size_t file) const;

  // The graph's edges, heaviest first.
  std::size_t edge_count() const { return edges_; }
  std::string_view edge_from(std::size_t edge) const;
  std::string_view edge_to(std::size_t edge) const;
  std::size_t edge_weight(std::size_t edge) const;
  std::vector<std::string_view> edge_symbols(std::size_t edge) const;
  std::vector<std::string_view> edge_imports(std::size_t edge) const;

  // Everything as the records the builder makes.
  IndexedFile indexed_file(std::size_t file) const;
  GraphEdge graph_edge(std::size_t edge) const;
  ImportGraph import_graph() const;

 private:
  explicit IndexView(std::string_view bytes) : bytes_(bytes) {}
  bool check() const;
  bool check_records(std::size_t section, std::size_t begin, std::size_t end) const;
  bool text_ok(std::uint32_t offset, std::uint32_t length) const;
  static bool range_ok(std::uint32_t begin, std::uint32_t count, std::size_t size);
  // `ok`, marking the image damaged when false.
  bool readable(bool ok) const;
  bool symbol_readable(std::size_t k) const;
  bool import_readable(std::size_t k) const;
  bool edge_readable(std::size_t edge) const;
  template <class T>
  T record(std::size_t section, std::size_t i) const;
  std::string_view text(std::uint32_t offset, std::uint32_t length) const;
  std::vector<std::string_view> names(std::uint32_t begin, std::uint32_t count) const;

  std::string_view bytes_;
  std::size_t entries_ = 0, files_ = 0, symbols_ = 0, imports_ = 0, names_ = 0, edges_ = 0, neighbours_ = 0,
              text_size_ = 0;
  std::size_t at_[9] = {};  // where each section starts
  std::shared_ptr<std::atomic<bool>> damaged_ = std::make_shared<std::atomic<bool>>(false);
};

// An image read from its file, or made in memory; the view points into it.
// A mapped image found damaged while it was read is removed when let go.
class StoredIndex {
 public:
  StoredIndex() = default;
  StoredIndex(StoredIndex&&) noexcept;
  StoredIndex& operator=(StoredIndex&&) noexcept;
  ~StoredIndex();

  // The mapped image of <root>/.orvek-ziru/index.bin when it is readable, of
  // this version and made with the index.json that is there now.
  static std::optional<StoredIndex> load(const std::filesystem::path& root);
  // Bytes that are no readable image (an index too large to encode) hold an
  // empty index.
  static StoredIndex hold(std::string bytes);

  const IndexView& view() const { return *view_; }

 private:
  struct Bytes;
  Bytes* bytes_ = nullptr;
  std::optional<IndexView> view_;
};

}  // namespace orvek::intel
