/*
 * Packs a project's symbol index and import graph into one flat binary image and reads it back in
 * place. The encoder gathers fixed-width records that point into a shared text area, then writes
 * them behind a header carrying the stamp of index.json. IndexView::open checks the header, the
 * table sizes and the tables read throughout; its readers then turn offsets into views or owned
 * copies, checking the remaining records as they go. StoredIndex keeps the bytes alive under the
 * view, and load accepts an image only when its stamp equals that of the present index.json.
 */
#include "intel/index_store.hpp"

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "config/state_dir.hpp"
#include "config/state_files.hpp"
#include "platform/file_status.hpp"
#include "platform/mapped_file.hpp"
#include "platform/parallel.hpp"

namespace orvek::intel {

namespace stdfs = std::filesystem;

namespace {

// The image: a header, then eight tables of fixed-width records and the text
// area, each table starting on an 8-byte boundary. Numbers are in this
// machine's byte order, which the header records.
constexpr char kMagic[8] = {'O', 'R', 'V', 'K', 'I', 'D', 'X', '\n'};
// Stored as the machine holds it, so a machine of the opposite byte order reads back 0x04030201
// and open refuses the image before any count is used.
constexpr std::uint32_t kByteOrder = 0x01020304;
// Magic at 0, version at 8, byte order at 12, stamp at 16 to 47, eight table counts at 48 to 111
// and the text size at 112. The total is a multiple of 8, which puts the first table on an 8-byte
// boundary.
constexpr std::size_t kHeaderSize = 120;
// Does two jobs: the mark for a symbol without a container, and the limit that counts and the text
// size must stay below. Because of that limit no real text offset can equal the mark.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The order is part of the format. It must agree with kRecordSize, the counts array and the
// append_records calls in the encoder, and the counts array in open. kText comes last and has no
// record size.
enum Section : std::size_t { kEntries, kFiles, kSymbolNames, kSymbols, kImports, kNames, kEdges, kNeighbours, kText };

struct RawEntry {
  // key_off and key_len, like the other off and len pairs in these records, are byte positions
  // relative to the start of the text area, not of the image.
  std::uint32_t key_off, key_len;
  // The 128-bit time is stored as two 64-bit halves, which join_u128 puts together again.
  std::uint64_t size, mtime_lo, mtime_hi;
};
struct RawFile {
  std::uint32_t path_off, path_len, lang_off, lang_len;
  std::uint64_t source_bytes;
  // Each begin and count pair names a run in a shared table: sym in both symbol tables, imp in the
  // imports, ref in the names, adj in the neighbours. pad fills the record to 64 bytes without
  // hidden padding.
  std::uint32_t rank, sym_begin, sym_count, imp_begin, imp_count, ref_begin, ref_count, adj_begin, adj_count, pad;
};
struct RawName {
  std::uint32_t off, len;
};
struct RawSymbol {
  std::uint64_t line;
  std::uint32_t sig_off, sig_len, cont_off, cont_len;  // cont_off kNone: no container
  // The explicit pad is zeroed along with the rest of the record, so equal symbols give equal
  // bytes in the image.
  std::uint8_t kind, exported, pad[6];
};
struct RawImport {
  std::uint32_t module_off, module_len;
  std::uint64_t line;
  // A run in the names table, which also holds the files' references and the symbols and imports
  // of edges.
  std::uint32_t names_begin, names_count;
};
struct RawEdge {
  std::uint32_t from_off, from_len, to_off, to_len, sym_begin, sym_count, imp_begin, imp_count;
};

constexpr std::size_t kRecordSize[8] = {sizeof(RawEntry), sizeof(RawFile),   sizeof(RawName),  sizeof(RawSymbol),
                                        sizeof(RawImport), sizeof(RawName), sizeof(RawEdge), sizeof(StoreNeighbour)};
// Each size is a multiple of 8, so a table starting on an 8-byte boundary also ends on one and the
// next needs no filler. A changed record that fails here also changes the image format, which
// kIndexStoreVersion has to reflect.
static_assert(sizeof(RawEntry) == 32 && sizeof(RawFile) == 64 && sizeof(RawName) == 8 && sizeof(RawSymbol) == 32 &&
              sizeof(RawImport) == 24 && sizeof(RawEdge) == 32 && sizeof(StoreNeighbour) == 8);

// Copying bytes avoids any alignment demand on the buffer; the caller must already have sized it
// to hold the whole number.
void put_u32(std::string& out, std::size_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); }
void put_u64(std::string& out, std::size_t at, std::uint64_t v) { std::memcpy(out.data() + at, &v, 8); }
std::uint32_t get_u32(std::string_view b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::uint64_t get_u64(std::string_view b, std::size_t at) {
  std::uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// The high half is widened before the shift, since shifting a 64-bit value by 64 is undefined.
u128 join_u128(std::uint64_t lo, std::uint64_t hi) { return (static_cast<u128>(hi) << 64) | lo; }

// The header's stamp; `bytes` holds at least a header.
IndexStamp stamp_in(std::string_view bytes) {
  return IndexStamp{get_u64(bytes, 16), join_u128(get_u64(bytes, 24), get_u64(bytes, 32)), get_u64(bytes, 40)};
}

// The text area: every distinct text once.
class TextArea {
 public:
  bool too_large = false;
  std::string text;

  // Returns where the text lies, appending it only on first sight. Adding "foo", "bar", "foo" to
  // an empty area gives offsets 0, 3, 0 and six bytes of text. The map keys are views of the
  // caller's strings, which must therefore outlive this object.
  RawName add(std::string_view s) {
    auto [it, added] = seen_.try_emplace(s, 0);
    if (added) {
      // The offset must fit 32 bits and stay below kNone. Once this trips, the places returned are
      // meaningless, and the encoder throws the whole result away.
      if (text.size() + s.size() >= kNone) {
        too_large = true;
        return {0, 0};
      }
      it->second = static_cast<std::uint32_t>(text.size());
      text.append(s);
    }
    return {it->second, static_cast<std::uint32_t>(s.size())};
  }

 private:
  std::unordered_map<std::string_view, std::uint32_t> seen_;
};

template <class T>
void append_records(std::string& out, const std::vector<T>& records) {
  // Copies the records' memory as it is, so T must be trivially copyable and hold no pointers.
  out.append(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(T));
}

}  // namespace

stdfs::path index_store_path(const stdfs::path& root) { return config::project_state_dir(root) / "index.bin"; }

std::optional<IndexStamp> index_json_stamp(const stdfs::path& root) {
  const platform::FileStatus st = platform::file_status(index_cache_path(root));
  // With no regular index.json there is nothing to match an image against, and load gives up on
  // this answer.
  if (!st.regular()) return std::nullopt;
  IndexStamp s;
  s.size = st.size;
  // A time before 1970 is not converted, because the unsigned count cannot hold it. Otherwise 5
  // seconds and 7 nanoseconds become 5000000007.
  if (st.modified_seconds >= 0) {
    s.mtime_ns = static_cast<u128>(st.modified_seconds) * 1'000'000'000u + static_cast<u128>(st.modified_nanos);
  }
  s.inode = st.inode;
  return s;
}

// ---------------------------------------------------------------- writing

std::string encode_index_store(const IndexStamp& stamp, const std::vector<StoreEntry>& entries,
                               const ImportGraph& graph) {
  const std::vector<IndexedFile>& files = graph.files;
  const std::size_t n = files.size();
  TextArea area;
  // Text in the order a warm run reads it: keys and paths, then the names a
  // question is matched against, then the rest.
  std::vector<RawEntry> raw_entries;
  raw_entries.reserve(entries.size());
  // Entries are written in the order given. They must ascend strictly by key, or check_records
  // will refuse the finished image.
  for (const StoreEntry& e : entries) {
    const RawName key = area.add(e.key);
    raw_entries.push_back(RawEntry{key.off, key.len, e.size, static_cast<std::uint64_t>(e.mtime_ns),
                                   static_cast<std::uint64_t>(e.mtime_ns >> 64)});
  }
  std::vector<RawFile> raw_files(n);
  for (std::size_t i = 0; i < n; ++i) {
    const RawName p = area.add(files[i].path.native());
    raw_files[i].path_off = p.off;
    raw_files[i].path_len = p.len;
  }
  std::vector<RawName> symbol_names;
  for (std::size_t i = 0; i < n; ++i) {
    raw_files[i].sym_begin = static_cast<std::uint32_t>(symbol_names.size());
    raw_files[i].sym_count = static_cast<std::uint32_t>(files[i].symbols.size());
    // Names go in a table of their own, apart from the other symbol fields, so matching names does
    // not touch the larger records. The second walk over the files must add its RawSymbol records
    // in this same order, as one index serves both tables.
    for (const Symbol& s : files[i].symbols) symbol_names.push_back(area.add(s.name));
  }

  // Path component order, found once (as the graph's own edge sort does).
  std::vector<std::vector<std::string_view>> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = path_order_key(files[i].path.native());
  std::vector<std::size_t> by_path(n);
  for (std::size_t i = 0; i < n; ++i) by_path[i] = i;
  // Sorts positions rather than files, because the edges and runs below refer to files by their
  // place in graph.files.
  std::sort(by_path.begin(), by_path.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  for (std::size_t k = 0; k < n; ++k) {
    // Files with equal paths share a rank and the next one skips ahead: sorted paths a, a, b get
    // ranks 0, 0, 2. A rank thus stays below the file count, which check_records relies on.
    const bool same = k > 0 && keys[by_path[k]] == keys[by_path[k - 1]];
    raw_files[by_path[k]].rank = same ? raw_files[by_path[k - 1]].rank : static_cast<std::uint32_t>(k);
  }

  // Neighbours as ranking walks them: edge ends found by exact path (a later
  // file of the same path wins), each edge listed at both ends in edge order.
  std::unordered_map<std::string_view, std::uint32_t> at_path;
  at_path.reserve(n);
  for (std::size_t i = 0; i < n; ++i) at_path.insert_or_assign(files[i].path.native(), static_cast<std::uint32_t>(i));
  std::vector<std::vector<StoreNeighbour>> adjacent(n);
  for (const GraphEdge& e : graph.edges) {
    auto from = at_path.find(e.from.native());
    auto to = at_path.find(e.to.native());
    // An edge with an end outside the file list gives no neighbours, but it is still written to
    // the edge table further down.
    if (from == at_path.end() || to == at_path.end()) continue;
    // Clamped rather than cut to 32 bits, so a huge weight cannot wrap round to a small one.
    const auto weight = static_cast<std::uint32_t>(std::min<std::size_t>(e.weight(), kNone));
    // An edge from file 2 to file 5 of weight 3 gives file 2 the neighbour {5, 3} and file 5 the
    // neighbour {2, 3}.
    adjacent[from->second].push_back({to->second, weight});
    adjacent[to->second].push_back({from->second, weight});
  }
  std::vector<StoreNeighbour> neighbours;
  // Flattens the lists into one table, file after file, so that a begin and a count are enough to
  // find each file's run.
  for (std::size_t i = 0; i < n; ++i) {
    raw_files[i].adj_begin = static_cast<std::uint32_t>(neighbours.size());
    raw_files[i].adj_count = static_cast<std::uint32_t>(adjacent[i].size());
    neighbours.insert(neighbours.end(), adjacent[i].begin(), adjacent[i].end());
  }

  std::vector<RawSymbol> symbols;
  symbols.reserve(symbol_names.size());
  std::vector<RawImport> imports;
  std::vector<RawName> names;
  for (std::size_t i = 0; i < n; ++i) {
    const IndexedFile& f = files[i];
    const RawName lang = area.add(f.language);
    raw_files[i].lang_off = lang.off;
    raw_files[i].lang_len = lang.len;
    raw_files[i].source_bytes = f.source_bytes;
    for (const Symbol& s : f.symbols) {
      RawSymbol r{};
      r.line = s.line;
      const RawName sig = area.add(s.signature);
      r.sig_off = sig.off;
      r.sig_len = sig.len;
      // Set before the test because offset 0 is a real place in the text; an empty container and
      // an absent one stay distinct.
      r.cont_off = kNone;
      if (s.container) {
        const RawName c = area.add(*s.container);
        r.cont_off = c.off;
        r.cont_len = c.len;
      }
      r.kind = static_cast<std::uint8_t>(s.kind);
      r.exported = s.exported ? 1 : 0;
      symbols.push_back(r);
    }
    raw_files[i].imp_begin = static_cast<std::uint32_t>(imports.size());
    raw_files[i].imp_count = static_cast<std::uint32_t>(f.imports.size());
    for (const Import& im : f.imports) {
      const RawName m = area.add(im.module);
      // names.size() is taken before this import's names are added, so it is the start of their
      // run. Nothing else may add to names until the loop below has finished.
      imports.push_back(RawImport{m.off, m.len, im.line, static_cast<std::uint32_t>(names.size()),
                                  static_cast<std::uint32_t>(im.names.size())});
      for (const std::string& name : im.names) names.push_back(area.add(name));
    }
    // Taken after all the file's imports have added their names, so the references form an
    // unbroken run of their own.
    raw_files[i].ref_begin = static_cast<std::uint32_t>(names.size());
    raw_files[i].ref_count = static_cast<std::uint32_t>(f.references.size());
    for (const std::string& r : f.references) names.push_back(area.add(r));
  }
  std::vector<RawEdge> edges;
  edges.reserve(graph.edges.size());
  for (const GraphEdge& e : graph.edges) {
    RawEdge r{};
    const RawName from = area.add(e.from.native());
    const RawName to = area.add(e.to.native());
    r.from_off = from.off;
    r.from_len = from.len;
    r.to_off = to.off;
    r.to_len = to.len;
    r.sym_begin = static_cast<std::uint32_t>(names.size());
    r.sym_count = static_cast<std::uint32_t>(e.symbols.size());
    for (const std::string& s : e.symbols) names.push_back(area.add(s));
    r.imp_begin = static_cast<std::uint32_t>(names.size());
    r.imp_count = static_cast<std::uint32_t>(e.imports.size());
    for (const std::string& s : e.imports) names.push_back(area.add(s));
    edges.push_back(r);
  }
  // The casts above may have cut numbers that were too large; this test comes before any output,
  // so such records are dropped. The empty string returned is shorter than a header, and open
  // refuses it.
  if (area.too_large || names.size() >= kNone || symbols.size() >= kNone || neighbours.size() >= kNone ||
      imports.size() >= kNone) {
    return {};
  }

  std::string out(kHeaderSize, '\0');
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  put_u32(out, 8, kIndexStoreVersion);
  put_u32(out, 12, kByteOrder);
  put_u64(out, 16, stamp.size);
  put_u64(out, 24, static_cast<std::uint64_t>(stamp.mtime_ns));
  put_u64(out, 32, static_cast<std::uint64_t>(stamp.mtime_ns >> 64));
  put_u64(out, 40, stamp.inode);
  const std::uint64_t counts[9] = {raw_entries.size(), raw_files.size(), symbol_names.size(),
                                   symbols.size(),     imports.size(),   names.size(),
                                   edges.size(),       neighbours.size(), area.text.size()};
  // Table s has its count at 48 + 8 * s, so the last one, the neighbours, is at 104 and the text
  // size follows at 112.
  for (std::size_t s = 0; s < 8; ++s) put_u64(out, 48 + 8 * s, counts[s]);
  // The text area's size is stated too, so that an image cut short is seen
  // at once rather than when a record that reaches its end is read.
  put_u64(out, 112, counts[8]);
  append_records(out, raw_entries);
  append_records(out, raw_files);
  append_records(out, symbol_names);
  append_records(out, symbols);
  append_records(out, imports);
  append_records(out, names);
  append_records(out, edges);
  append_records(out, neighbours);
  out += area.text;
  return out;
}

// ---------------------------------------------------------------- reading

template <class T>
T IndexView::record(std::size_t section, std::size_t i) const {
  T r;
  // T must be the record type of that section, and i must be below its count; neither is tested
  // here.
  std::memcpy(&r, bytes_.data() + at_[section] + i * sizeof(T), sizeof(T));
  return r;
}

std::string_view IndexView::text(std::uint32_t offset, std::uint32_t length) const {
  // Offsets must have passed text_ok first. The view points into the image and is good only as
  // long as the image is held.
  return bytes_.substr(at_[kText] + offset, length);
}

std::optional<IndexView> IndexView::open(std::string_view bytes) {
  // The size test comes first, since the fixed header offsets are read without further bounds
  // checks.
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  if (get_u32(bytes, 8) != kIndexStoreVersion || get_u32(bytes, 12) != kByteOrder) return std::nullopt;
  IndexView v(bytes);
  // symbols_ appears twice because the symbol names and the symbol records are parallel tables of
  // one length.
  std::size_t* counts[8] = {&v.entries_, &v.files_, &v.symbols_, &v.symbols_, &v.imports_, &v.names_, &v.edges_,
                            &v.neighbours_};
  std::size_t at = kHeaderSize;
  for (std::size_t s = 0; s < 8; ++s) {
    const std::uint64_t count = get_u64(bytes, 48 + 8 * s);
    // Dividing the bytes left, rather than multiplying the count, keeps a huge count from
    // overflowing. With 1000 bytes left, at most 15 file records of 64 bytes pass. It also keeps
    // at from running beyond the image.
    if (count >= kNone || count > (bytes.size() - at) / kRecordSize[s]) return std::nullopt;
    // symbols_ already holds the count of the names table, read one step earlier; unequal lengths
    // would let an index valid in one table overrun the other.
    if (s == kSymbols && count != v.symbols_) return std::nullopt;
    *counts[s] = static_cast<std::size_t>(count);
    v.at_[s] = at;
    at += static_cast<std::size_t>(count) * kRecordSize[s];
  }
  v.at_[kText] = at;
  v.text_size_ = bytes.size() - at;
  // check() runs last because its tests compare against the table counts and the text size set
  // above.
  if (get_u64(bytes, 112) != v.text_size_ || v.text_size_ >= kNone || !v.check()) return std::nullopt;
  return v;
}

// The tables every warm run reads throughout (the keys, the files, the names
// a question is matched against and the neighbours) are checked here, in
// pieces on every core: every reference points inside its table or the text
// area, and keys ascend, so they can be searched. The larger tables read only
// for the few files or edges a run shows are checked record by record as
// they are read, so a run does not page them all in.
bool IndexView::check() const {
  struct Piece {
    std::size_t section, begin, end;
  };
  std::vector<Piece> pieces;
  for (const std::size_t s : {kEntries, kFiles, kSymbolNames, kNeighbours}) {
    const std::size_t count = s == kEntries ? entries_ : s == kFiles ? files_ : s == kSymbolNames ? symbols_ : neighbours_;
    // Pieces cover 256 KiB of records each: 8192 entries, 4096 files, or 32768 symbol names or
    // neighbours. An empty table gives no piece.
    const std::size_t chunk = (std::size_t{1} << 18) / kRecordSize[s];
    for (std::size_t begin = 0; begin < count; begin += chunk) pieces.push_back(Piece{s, begin, std::min(count, begin + chunk)});
  }
  std::atomic<bool> bad{false};
  platform::for_each_index(pieces.size(), [&](std::size_t k) {
    // Once one piece has failed the answer is settled, so pieces starting later return at once.
    // The flag guards no other data, so relaxed order is enough.
    if (bad.load(std::memory_order_relaxed)) return;
    const Piece& p = pieces[k];
    if (!check_records(p.section, p.begin, p.end)) bad.store(true, std::memory_order_relaxed);
  });
  return !bad.load();
}

// Compares the length with what is left instead of adding, as off + len could wrap in 32 bits. For
// 100 bytes of text, offset 90 allows length 10 but not 11; offset 100 with length 0 passes, as an
// empty text added last needs.
bool IndexView::text_ok(std::uint32_t off, std::uint32_t len) const { return off <= text_size_ && len <= text_size_ - off; }

bool IndexView::range_ok(std::uint32_t begin, std::uint32_t count, std::size_t size) {
  return begin <= size && count <= size - begin;
}

bool IndexView::readable(bool ok) const {
  // Remembers the failure while passing the result on, so a reader can return an empty value and
  // StoredIndex's destructor can still learn that the image is damaged.
  if (!ok) damaged_->store(true, std::memory_order_relaxed);
  return ok;
}

bool IndexView::check_records(std::size_t section, std::size_t begin, std::size_t end) const {
  switch (section) {
    case kEntries: {
      // Each piece also looks at the last key of the piece before it.
      const std::size_t start = begin > 0 ? begin - 1 : begin;
      std::string_view previous;
      for (std::size_t i = start; i < end; ++i) {
        const auto e = record<RawEntry>(kEntries, i);
        if (!text_ok(e.key_off, e.key_len)) return false;
        const std::string_view key = text(e.key_off, e.key_len);
        // Strictly ascending, so a repeated key is refused too and a search has one possible
        // match.
        if (i > start && !(previous < key)) return false;
        previous = key;
      }
      return true;
    }
    case kFiles:
      for (std::size_t i = begin; i < end; ++i) {
        const auto f = record<RawFile>(kFiles, i);
        if (!text_ok(f.path_off, f.path_len) || !text_ok(f.lang_off, f.lang_len) || f.rank >= files_ ||
            !range_ok(f.sym_begin, f.sym_count, symbols_) || !range_ok(f.imp_begin, f.imp_count, imports_) ||
            !range_ok(f.ref_begin, f.ref_count, names_) || !range_ok(f.adj_begin, f.adj_count, neighbours_)) {
          return false;
        }
      }
      return true;
    case kSymbolNames:
      for (std::size_t i = begin; i < end; ++i) {
        const auto n = record<RawName>(kSymbolNames, i);
        if (!text_ok(n.off, n.len)) return false;
      }
      return true;
    case kNeighbours:
      for (std::size_t i = begin; i < end; ++i) {
        // Callers use the neighbour's number as a file index, so it is bounded here once and
        // neighbours() can hand out the table directly.
        if (record<StoreNeighbour>(kNeighbours, i).file >= files_) return false;
      }
      return true;
    default:
      return false;
  }
}

IndexStamp IndexView::stamp() const { return stamp_in(bytes_); }

StoreEntry IndexView::entry(std::size_t i) const {
  const auto e = record<RawEntry>(kEntries, i);
  return StoreEntry{text(e.key_off, e.key_len), e.size, join_u128(e.mtime_lo, e.mtime_hi)};
}

std::optional<std::size_t> IndexView::find_entry(std::string_view key) const { return find_entry(key, 0, entries_); }

// Finds the first entry in the range whose key is not less than the one sought. With keys a, c, e
// and "b", mid goes to 1, then 0, and the result is 1. Bounds past the table are clamped, and a
// range whose end lies before its start counts as empty.
std::size_t IndexView::entry_lower_bound(std::string_view key, std::size_t from, std::size_t to) const {
  std::size_t lo = std::min(from, entries_);
  std::size_t hi = std::clamp(to, lo, entries_);
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const auto e = record<RawEntry>(kEntries, mid);
    if (text(e.key_off, e.key_len) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::optional<std::size_t> IndexView::find_entry(std::string_view key, std::size_t from, std::size_t to) const {
  const std::size_t at = entry_lower_bound(key, from, to);
  // Landing on the end of the range means all its keys are smaller; reading there could leave the
  // range or the table.
  if (at >= std::min(to, entries_)) return std::nullopt;
  const auto e = record<RawEntry>(kEntries, at);
  if (text(e.key_off, e.key_len) != key) return std::nullopt;
  return at;
}

std::string_view IndexView::path(std::size_t file) const {
  const auto f = record<RawFile>(kFiles, file);
  return text(f.path_off, f.path_len);
}

std::string_view IndexView::language(std::size_t file) const {
  const auto f = record<RawFile>(kFiles, file);
  return text(f.lang_off, f.lang_len);
}

std::uint64_t IndexView::source_bytes(std::size_t file) const { return record<RawFile>(kFiles, file).source_bytes; }

std::uint32_t IndexView::path_rank(std::size_t file) const { return record<RawFile>(kFiles, file).rank; }

std::size_t IndexView::symbol_count(std::size_t file) const { return record<RawFile>(kFiles, file).sym_count; }

std::string_view IndexView::symbol_name(std::size_t file, std::size_t k) const {
  // k counts within the file and must be below symbol_count(file); a larger one would run into the
  // names of other files.
  const auto n = record<RawName>(kSymbolNames, record<RawFile>(kFiles, file).sym_begin + k);
  return text(n.off, n.len);
}

bool IndexView::symbol_readable(std::size_t k) const {
  const auto s = record<RawSymbol>(kSymbols, k);
  // A kind above Macro is refused, so a new kind with a higher value needs this bound raised. The
  // container's length is tested only when there is a container.
  return readable(text_ok(s.sig_off, s.sig_len) && s.kind <= static_cast<std::uint8_t>(SymbolKind::Macro) &&
                  s.exported <= 1 && (s.cont_off == kNone || text_ok(s.cont_off, s.cont_len)));
}

bool IndexView::import_readable(std::size_t k) const {
  const auto m = record<RawImport>(kImports, k);
  return readable(text_ok(m.module_off, m.module_len) && range_ok(m.names_begin, m.names_count, names_));
}

// Checks the edge's own record: both path texts and both runs. The names inside the runs are
// checked separately by names().
bool IndexView::edge_readable(std::size_t edge) const {
  const auto e = record<RawEdge>(kEdges, edge);
  return readable(text_ok(e.from_off, e.from_len) && text_ok(e.to_off, e.to_len) &&
                  range_ok(e.sym_begin, e.sym_count, names_) && range_ok(e.imp_begin, e.imp_count, names_));
}

std::vector<Symbol> IndexView::symbols(std::size_t file) const {
  const auto f = record<RawFile>(kFiles, file);
  // All records are checked before any is copied, so a file's symbols come back complete or not at
  // all. The 32-bit sum cannot wrap, as check() has shown it is at most the symbol count.
  for (std::size_t k = f.sym_begin; k < f.sym_begin + f.sym_count; ++k) {
    if (!symbol_readable(k)) return {};
  }
  std::vector<Symbol> out;
  out.reserve(f.sym_count);
  for (std::size_t k = f.sym_begin; k < f.sym_begin + f.sym_count; ++k) {
    const auto n = record<RawName>(kSymbolNames, k);
    const auto s = record<RawSymbol>(kSymbols, k);
    Symbol sym;
    sym.name = std::string(text(n.off, n.len));
    sym.kind = static_cast<SymbolKind>(s.kind);
    sym.line = s.line;
    if (s.cont_off != kNone) sym.container = std::string(text(s.cont_off, s.cont_len));
    sym.exported = s.exported != 0;
    sym.signature = std::string(text(s.sig_off, s.sig_len));
    out.push_back(std::move(sym));
  }
  return out;
}

// Returns the image's own memory, with no copy; the span must not outlive the image.
std::span<const StoreNeighbour> IndexView::neighbours(std::size_t file) const {
  const auto f = record<RawFile>(kFiles, file);
  // Records start on 8-byte boundaries of an image that starts on one.
  const auto* first = reinterpret_cast<const StoreNeighbour*>(bytes_.data() + at_[kNeighbours]);
  return {first + f.adj_begin, f.adj_count};
}

std::vector<std::string_view> IndexView::names(std::uint32_t begin, std::uint32_t count) const {
  std::vector<std::string_view> out;
  out.reserve(count);
  for (std::size_t k = begin; k < static_cast<std::size_t>(begin) + count; ++k) {
    const auto n = record<RawName>(kNames, k);
    // One bad name empties the whole list, so a caller does not mistake part of it for the full
    // one.
    if (!readable(text_ok(n.off, n.len))) return {};
    out.push_back(text(n.off, n.len));
  }
  return out;
}

std::string_view IndexView::edge_from(std::size_t edge) const {
  if (!edge_readable(edge)) return {};
  const auto e = record<RawEdge>(kEdges, edge);
  return text(e.from_off, e.from_len);
}

std::string_view IndexView::edge_to(std::size_t edge) const {
  if (!edge_readable(edge)) return {};
  const auto e = record<RawEdge>(kEdges, edge);
  return text(e.to_off, e.to_len);
}

std::size_t IndexView::edge_weight(std::size_t edge) const {
  if (!edge_readable(edge)) return 0;
  const auto e = record<RawEdge>(kEdges, edge);
  // Adds the two counts from the record, so weighing an edge never reads its names.
  return static_cast<std::size_t>(e.sym_count) + e.imp_count;
}

std::vector<std::string_view> IndexView::edge_symbols(std::size_t edge) const {
  if (!edge_readable(edge)) return {};
  const auto e = record<RawEdge>(kEdges, edge);
  return names(e.sym_begin, e.sym_count);
}

std::vector<std::string_view> IndexView::edge_imports(std::size_t edge) const {
  if (!edge_readable(edge)) return {};
  const auto e = record<RawEdge>(kEdges, edge);
  return names(e.imp_begin, e.imp_count);
}

// Copies everything into owned strings, so the result may outlive the image. Damage is contained:
// a bad import is skipped, while a bad symbol record or reference empties that list alone.
IndexedFile IndexView::indexed_file(std::size_t file) const {
  const auto f = record<RawFile>(kFiles, file);
  IndexedFile out;
  out.path = stdfs::path(std::string(text(f.path_off, f.path_len)));
  out.language = std::string(text(f.lang_off, f.lang_len));
  out.symbols = symbols(file);
  out.imports.reserve(f.imp_count);
  for (std::size_t k = f.imp_begin; k < static_cast<std::size_t>(f.imp_begin) + f.imp_count; ++k) {
    if (!import_readable(k)) continue;
    const auto m = record<RawImport>(kImports, k);
    Import im;
    im.module = std::string(text(m.module_off, m.module_len));
    for (std::string_view name : names(m.names_begin, m.names_count)) im.names.emplace_back(name);
    im.line = m.line;
    out.imports.push_back(std::move(im));
  }
  out.references.reserve(f.ref_count);
  for (std::string_view r : names(f.ref_begin, f.ref_count)) out.references.emplace_back(r);
  out.source_bytes = f.source_bytes;
  return out;
}

GraphEdge IndexView::graph_edge(std::size_t edge) const {
  GraphEdge out;
  out.from = stdfs::path(std::string(edge_from(edge)));
  out.to = stdfs::path(std::string(edge_to(edge)));
  for (std::string_view s : edge_symbols(edge)) out.symbols.emplace_back(s);
  for (std::string_view s : edge_imports(edge)) out.imports.emplace_back(s);
  return out;
}

// Reads the larger tables in full, checking each record on the way, so it costs far more than
// asking for single files or edges.
ImportGraph IndexView::import_graph() const {
  ImportGraph g;
  g.files.reserve(files_);
  for (std::size_t i = 0; i < files_; ++i) g.files.push_back(indexed_file(i));
  g.edges.reserve(edges_);
  for (std::size_t k = 0; k < edges_; ++k) g.edges.push_back(graph_edge(k));
  return g;
}

// ---------------------------------------------------------------- holding

struct StoredIndex::Bytes {
  platform::MappedFile mapped;
  // Holds the image when it came through hold(); load() fills mapped instead. Either way it sits
  // in this heap object, whose address stays the same when a StoredIndex is moved.
  std::string owned;
  stdfs::path root;  // the project the image belongs to
  // Empty for a held image, which keeps the destructor from removing a file the image did not come
  // from.
  stdfs::path file;  // where a mapped image came from
};

StoredIndex::StoredIndex(StoredIndex&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), view_(std::move(other.view_)) {
  // A moved-from optional still counts as set, so it is cleared; otherwise the source would keep a
  // view of bytes it no longer owns.
  other.view_.reset();
}

StoredIndex& StoredIndex::operator=(StoredIndex&& other) noexcept {
  // Moving onto itself would otherwise delete the bytes its view still points into.
  if (this != &other) {
    delete bytes_;
    bytes_ = std::exchange(other.bytes_, nullptr);
    view_ = std::move(other.view_);
    other.view_.reset();
  }
  return *this;
}

StoredIndex::~StoredIndex() {
  // An image found damaged while it was read is not read again: the next run
  // makes a new one.
  if (bytes_ != nullptr && view_ && view_->damaged() && !bytes_->file.empty()) {
    (void)config::remove_state_file(bytes_->root, "index.bin");
  }
  // Comes after the removal, which still needs the root kept in these bytes.
  delete bytes_;
}

std::optional<StoredIndex> StoredIndex::load(const stdfs::path& root) {
  const std::optional<IndexStamp> stamp = index_json_stamp(root);
  if (!stamp) return std::nullopt;
  StoredIndex out;
  out.bytes_ = new Bytes;
  out.bytes_->root = root;
  out.bytes_->file = index_store_path(root);
  if (out.bytes_->mapped.open_beneath(root, stdfs::path(config::kStateDirName) / "index.bin") != 0) return std::nullopt;
  const platform::MappedFile& mapped = out.bytes_->mapped;
  // The stamp first: an image of another index.json is not worth checking.
  const std::string_view bytes = mapped.bytes();
  // Must precede stamp_in, which reads fixed header offsets and needs at least a full header.
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  if (stamp_in(bytes) != *stamp) return std::nullopt;
  out.view_ = IndexView::open(bytes);
  if (!out.view_) return std::nullopt;
  return out;
}

StoredIndex StoredIndex::hold(std::string bytes) {
  StoredIndex out;
  out.bytes_ = new Bytes;
  // The bytes are moved to their final place before open, because the view points into that very
  // string.
  out.bytes_->owned = std::move(bytes);
  out.view_ = IndexView::open(out.bytes_->owned);
  if (!out.view_) {  // too large to encode: an empty index rather than none
    // An encoding without entries or files is just the 120-byte header with zero counts, which
    // open accepts, so the object returned has a view to ask.
    out.bytes_->owned = encode_index_store({}, {}, ImportGraph{});
    out.view_ = IndexView::open(out.bytes_->owned);
  }
  return out;
}

}  // namespace orvek::intel
