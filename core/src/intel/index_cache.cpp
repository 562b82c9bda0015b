#include "intel/index_cache.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <algorithm>
#include <optional>

#include "base/fs.hpp"
#include "base/json_escape.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "config/state_files.hpp"
#include "platform/parallel.hpp"

namespace orvek::intel {

namespace stdfs = std::filesystem;

std::string format_u128(u128 value) {
  if (value == 0) return "0";
  char buf[48];
  int n = 0;
  while (value != 0) {
    buf[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

// ---------------------------------------------------------------- writing

namespace {

void put_string(std::string& out, std::string_view s) { json::append_quoted(out, s); }

void put_strings(std::string& out, const std::vector<std::string>& list) {
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out.push_back(',');
    put_string(out, list[i]);
  }
  out.push_back(']');
}

void put_symbol(std::string& out, const Symbol& s) {
  out += "{\"name\":";
  put_string(out, s.name);
  out += ",\"kind\":";
  put_string(out, symbol_kind_name(s.kind));
  out += ",\"line\":";
  out += std::to_string(s.line);
  out += ",\"container\":";
  if (s.container) {
    put_string(out, *s.container);
  } else {
    out += "null";
  }
  out += ",\"exported\":";
  out += s.exported ? "true" : "false";
  out += ",\"signature\":";
  put_string(out, s.signature);
  out.push_back('}');
}

void put_import(std::string& out, const Import& im) {
  out += "{\"module\":";
  put_string(out, im.module);
  out += ",\"names\":";
  put_strings(out, im.names);
  out += ",\"line\":";
  out += std::to_string(im.line);
  out.push_back('}');
}

void put_file(std::string& out, const CachedFile& f) {
  out += "{\"size\":";
  out += std::to_string(f.size);
  out += ",\"mtime_ns\":";
  out += format_u128(f.mtime_ns);
  out += ",\"language\":";
  put_string(out, f.language);
  out += ",\"symbols\":[";
  for (std::size_t i = 0; i < f.symbols.size(); ++i) {
    if (i) out.push_back(',');
    put_symbol(out, f.symbols[i]);
  }
  out += "],\"imports\":[";
  for (std::size_t i = 0; i < f.imports.size(); ++i) {
    if (i) out.push_back(',');
    put_import(out, f.imports[i]);
  }
  out += "],\"references\":";
  put_strings(out, f.references);
  out += ",\"source_bytes\":";
  out += std::to_string(f.source_bytes);
  out.push_back('}');
}

}  // namespace

std::string serialize_index_entries(std::uint32_t version, std::span<const CacheEntryRef> entries) {
  std::string out = "{\"version\":";
  out += std::to_string(version);
  out += ",\"files\":{";
  // Runs of entries are written side by side on every core and joined in order.
  constexpr std::size_t kRun = 256;
  const std::size_t runs = (entries.size() + kRun - 1) / kRun;
  std::vector<std::string> parts(runs);
  platform::for_each_index(runs, [&](std::size_t r) {
    std::string& part = parts[r];
    for (std::size_t i = r * kRun; i < std::min(entries.size(), (r + 1) * kRun); ++i) {
      if (i > 0) part.push_back(',');
      put_string(part, entries[i].key);
      part.push_back(':');
      put_file(part, *entries[i].file);
    }
  });
  std::size_t total = out.size() + 2;
  for (const std::string& part : parts) total += part.size();
  out.reserve(total);
  for (std::string& part : parts) {
    out += part;
    std::string().swap(part);
  }
  out += "}}";
  return out;
}

std::string serialize_index_cache(const IndexCache& cache) {
  std::vector<CacheEntryRef> entries;
  entries.reserve(cache.files.size());
  for (const auto& [key, file] : cache.files) entries.push_back(CacheEntryRef{key, &file});
  return serialize_index_entries(cache.version, entries);
}

// ---------------------------------------------------------------- reading

namespace {

// Thrown and caught only inside this file: the first problem abandons the text.
struct Unreadable {};

constexpr int kMaxDepth = 128;

class Reader {
 public:
  explicit Reader(std::string_view text, std::size_t at = 0) : t_(text), p_(at) {}

  std::size_t pos() const { return p_; }
  std::string_view text() const { return t_; }

  // Steps over one value without reading it: strings to their closing quote,
  // objects and arrays to their matching bracket, anything else to the next
  // separator. Checks nothing; whoever reads the value later does.
  void pass_over() {
    ws();
    int depth = 0;
    while (p_ < t_.size()) {
      const char c = t_[p_];
      if (c == '"') {
        pass_over_string();
        if (depth == 0) return;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return;
        if (--depth == 0) {
          ++p_;
          return;
        }
      } else if (c == ',' && depth == 0) {
        return;
      }
      ++p_;
    }
  }

  void pass_over_string() {
    expect('"');
    while (p_ < t_.size() && t_[p_] != '"') p_ += t_[p_] == '\\' ? 2 : 1;
    if (p_ >= t_.size()) throw Unreadable{};
    ++p_;
  }

  void ws() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
  }
  bool at_end() {
    ws();
    return p_ >= t_.size();
  }
  char peek() {
    ws();
    if (p_ >= t_.size()) throw Unreadable{};
    return t_[p_];
  }
  void expect(char c) {
    if (peek() != c) throw Unreadable{};
    ++p_;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++p_;
    return true;
  }
  bool take_literal(std::string_view lit) {
    ws();
    if (t_.substr(p_, lit.size()) != lit) return false;
    p_ += lit.size();
    return true;
  }

  // A string without escapes as a view of the text; nullopt when it has any.
  std::optional<std::string_view> plain_string() {
    expect('"');
    const std::size_t start = p_;
    const std::size_t end = plain_run(start);
    if (end >= t_.size()) throw Unreadable{};
    if (t_[end] != '"') {
      p_ = start - 1;
      return std::nullopt;
    }
    p_ = end + 1;
    return t_.substr(start, end - start);
  }

  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      // Copy the run up to the next quote, escape or bad byte in one go.
      const std::size_t end = plain_run(p_);
      out.append(t_.data() + p_, end - p_);
      p_ = end;
      if (p_ >= t_.size()) throw Unreadable{};
      const char c = t_[p_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) throw Unreadable{};
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      const char* at = t_.data() + p_;
      if (!json::decode_escape(at, t_.data() + t_.size(), out)) throw Unreadable{};
      p_ = static_cast<std::size_t>(at - t_.data());
    }
  }

  // One JSON number token, checked against the grammar. Sets the flags that
  // the unsigned readers refuse.
  std::string_view number(bool* negative, bool* fraction) {
    ws();
    const std::size_t start = p_;
    *negative = false;
    *fraction = false;
    if (p_ < t_.size() && t_[p_] == '-') {
      *negative = true;
      ++p_;
    }
    const std::size_t digits = p_;
    if (p_ >= t_.size() || !is_digit(t_[p_])) throw Unreadable{};
    if (t_[p_] == '0') {
      ++p_;
    } else {
      while (p_ < t_.size() && is_digit(t_[p_])) ++p_;
    }
    const std::size_t digits_end = p_;
    if (p_ < t_.size() && t_[p_] == '.') {
      *fraction = true;
      ++p_;
      if (p_ >= t_.size() || !is_digit(t_[p_])) throw Unreadable{};
      while (p_ < t_.size() && is_digit(t_[p_])) ++p_;
    }
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      *fraction = true;
      ++p_;
      if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      if (p_ >= t_.size() || !is_digit(t_[p_])) throw Unreadable{};
      while (p_ < t_.size() && is_digit(t_[p_])) ++p_;
    }
    (void)start;
    return t_.substr(digits, digits_end - digits);
  }

  u128 unsigned_number(u128 max) {
    bool negative = false;
    bool fraction = false;
    const std::string_view digits = number(&negative, &fraction);
    if (negative || fraction) throw Unreadable{};
    u128 v = 0;
    for (char c : digits) {
      const auto d = static_cast<unsigned>(c - '0');
      if (v > (max - d) / 10) throw Unreadable{};
      v = v * 10 + d;
    }
    return v;
  }
  std::uint64_t u64() { return static_cast<std::uint64_t>(unsigned_number(UINT64_MAX)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(unsigned_number(UINT32_MAX)); }
  u128 u128_value() { return unsigned_number(~static_cast<u128>(0)); }

  bool boolean() {
    if (take_literal("true")) return true;
    if (take_literal("false")) return false;
    throw Unreadable{};
  }

  bool null() { return take_literal("null"); }

  std::vector<std::string> strings() {
    std::vector<std::string> out;
    expect('[');
    if (take(']')) return out;
    do {
      out.push_back(string());
    } while (take(','));
    expect(']');
    return out;
  }

  // Skips any well-formed value (unknown keys carry arbitrary values).
  void skip(int depth = 0) {
    if (depth > kMaxDepth) throw Unreadable{};
    const char c = peek();
    if (c == '"') {
      (void)string();
    } else if (c == '{') {
      ++p_;
      if (take('}')) return;
      do {
        (void)string();
        expect(':');
        skip(depth + 1);
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      ++p_;
      if (take(']')) return;
      do {
        skip(depth + 1);
      } while (take(','));
      expect(']');
    } else if (c == '-' || is_digit(c)) {
      bool n = false;
      bool f = false;
      (void)number(&n, &f);
    } else if (!take_literal("true") && !take_literal("false") && !take_literal("null")) {
      throw Unreadable{};
    }
  }

  // A record in object form (any key order, unknown keys skipped, duplicates
  // refused, every field required unless marked optional) or in array form
  // (exactly the values in declaration order).
  template <std::size_t N, class ReadField>
  void record(const std::array<std::string_view, N>& fields, int optional_field, ReadField read_field) {
    if (peek() == '[') {
      ++p_;
      for (std::size_t i = 0; i < N; ++i) {
        if (i) expect(',');
        read_field(i);
      }
      expect(']');
      return;
    }
    expect('{');
    std::array<bool, N> seen{};
    std::size_t next = 0;
    if (!take('}')) {
      do {
        std::string escaped_key;
        std::string_view key;
        if (auto plain = plain_string()) {
          key = *plain;
        } else {
          escaped_key = string();
          key = escaped_key;
        }
        expect(':');
        // Stored records list their fields in order: try the expected one first.
        std::size_t i = next;
        if (i >= N || fields[i] != key) {
          i = 0;
          while (i < N && fields[i] != key) ++i;
        }
        next = i + 1;
        if (i == N) {
          skip();
          continue;
        }
        if (seen[i]) throw Unreadable{};
        seen[i] = true;
        read_field(i);
      } while (take(','));
      expect('}');
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && static_cast<int>(i) != optional_field) throw Unreadable{};
    }
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  // The end of the run of bytes from `from` that stand for themselves in a string.
  std::size_t plain_run(std::size_t from) const {
    const char* p = t_.data() + from;
    const char* end = t_.data() + t_.size();
    while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
    return static_cast<std::size_t>(p - t_.data());
  }

  std::string_view t_;
  std::size_t p_ = 0;
};

SymbolKind read_symbol_kind(Reader& r) {
  std::string name;
  if (r.peek() == '{') {
    r.expect('{');
    name = r.string();
    r.expect(':');
    if (!r.null()) throw Unreadable{};
    r.expect('}');
  } else if (auto plain = r.plain_string()) {
    const auto kind = parse_symbol_kind(*plain);
    if (!kind) throw Unreadable{};
    return *kind;
  } else {
    name = r.string();
  }
  const auto kind = parse_symbol_kind(name);
  if (!kind) throw Unreadable{};
  return *kind;
}

Symbol read_symbol(Reader& r) {
  static constexpr std::array<std::string_view, 6> kFields = {"name", "kind", "line", "container", "exported",
                                                               "signature"};
  Symbol s;
  r.record(kFields, 3, [&](std::size_t i) {
    switch (i) {
      case 0: s.name = r.string(); break;
      case 1: s.kind = read_symbol_kind(r); break;
      case 2: s.line = r.u64(); break;
      case 3:
        if (r.null()) {
          s.container.reset();
        } else {
          s.container = r.string();
        }
        break;
      case 4: s.exported = r.boolean(); break;
      default: s.signature = r.string(); break;
    }
  });
  return s;
}

Import read_import(Reader& r) {
  static constexpr std::array<std::string_view, 3> kFields = {"module", "names", "line"};
  Import im;
  r.record(kFields, -1, [&](std::size_t i) {
    switch (i) {
      case 0: im.module = r.string(); break;
      case 1: im.names = r.strings(); break;
      default: im.line = r.u64(); break;
    }
  });
  return im;
}

template <class T, class ReadOne>
std::vector<T> read_list(Reader& r, ReadOne read_one) {
  std::vector<T> out;
  r.expect('[');
  if (r.take(']')) return out;
  do {
    out.push_back(read_one(r));
  } while (r.take(','));
  r.expect(']');
  return out;
}

CachedFile read_cached_file(Reader& r) {
  static constexpr std::array<std::string_view, 7> kFields = {"size",    "mtime_ns",   "language",    "symbols",
                                                               "imports", "references", "source_bytes"};
  CachedFile f;
  r.record(kFields, -1, [&](std::size_t i) {
    switch (i) {
      case 0: f.size = r.u64(); break;
      case 1: f.mtime_ns = r.u128_value(); break;
      case 2: f.language = r.string(); break;
      case 3: f.symbols = read_list<Symbol>(r, read_symbol); break;
      case 4: f.imports = read_list<Import>(r, read_import); break;
      case 5: f.references = r.strings(); break;
      default: f.source_bytes = r.u64(); break;
    }
  });
  return f;
}

std::map<std::string, CachedFile> read_cached_files(Reader& r) {
  std::map<std::string, CachedFile> files;
  r.expect('{');
  if (r.take('}')) return files;
  // Where each record starts and where its value ends, found without reading
  // them; then the records are read on every core. Each read must end
  // exactly where the pass ended that value, so a value the pass misjudged
  // makes the text unreadable rather than misread.
  struct Bounds {
    std::size_t start;
    std::size_t end;
  };
  std::vector<Bounds> bounds;
  do {
    const std::size_t start = r.pos();
    r.pass_over_string();
    r.expect(':');
    r.pass_over();
    bounds.push_back({start, r.pos()});
  } while (r.take(','));
  r.expect('}');

  std::vector<std::pair<std::string, CachedFile>> read(bounds.size());
  std::atomic<bool> unreadable{false};
  platform::for_each_index(bounds.size(), [&](std::size_t i) {
    if (unreadable.load(std::memory_order_relaxed)) return;
    try {
      Reader one(r.text(), bounds[i].start);
      read[i].first = one.string();
      one.expect(':');
      read[i].second = read_cached_file(one);
      if (one.pos() != bounds[i].end) throw Unreadable{};
    } catch (const Unreadable&) {
      unreadable.store(true, std::memory_order_relaxed);
    }
  });
  if (unreadable.load()) throw Unreadable{};
  for (auto& [key, file] : read) {
    // Stored keys come in ascending order, so the end is the right hint; a
    // repeated key: the later record stands.
    files.insert_or_assign(files.end(), std::move(key), std::move(file));
  }
  return files;
}

}  // namespace

std::optional<IndexCache> parse_index_cache(std::string_view text) {
  if (!utf8::is_valid(text)) return std::nullopt;
  try {
    Reader r(text);
    IndexCache cache;
    static constexpr std::array<std::string_view, 2> kFields = {"version", "files"};
    r.record(kFields, -1, [&](std::size_t i) {
      if (i == 0) {
        cache.version = r.u32();
      } else {
        cache.files = read_cached_files(r);
      }
    });
    if (!r.at_end()) return std::nullopt;
    return cache;
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

stdfs::path index_cache_path(const stdfs::path& root) { return config::project_state_dir(root) / "index.json"; }

std::optional<IndexCache> read_index_cache(const stdfs::path& root) {
  // A cache that cannot be read is moved aside by the read, which tells the user.
  if (config::state_dir_refusal(root)) return std::nullopt;
  auto text = config::read_state_file(root, "index.json", config::kLargeRecordLimit);
  if (!text.ok() || !text.value()) return std::nullopt;
  auto cache = parse_index_cache(*text.value());
  if (!cache || cache->version != kIndexCacheVersion) return std::nullopt;
  return cache;
}

bool index_cache_damaged(const stdfs::path& root) {
  // Behind a state folder that is a link is another folder's cache.
  if (config::state_dir_refusal(root)) return false;
  // What is plainly no cache is moved aside by the read itself; one that
  // could not be read for now stays, and is not written over either.
  auto text = config::read_state_file(root, "index.json", config::kLargeRecordLimit);
  if (!text.ok()) return false;
  return text.value() && !parse_index_cache(*text.value()).has_value();
}

IndexCache load_index_cache(const stdfs::path& root) {
  auto cache = read_index_cache(root);
  return cache ? std::move(*cache) : IndexCache{};
}

namespace {

Status write_cache_text(const stdfs::path& root, std::string_view text) {
  if (auto made = config::ensure_project_state_dir(root); !made) return std::move(made).take_error();
  return config::write_state_file(root, "index.json", text);
}

}  // namespace

Status save_index_cache(const stdfs::path& root, const IndexCache& cache) {
  return write_cache_text(root, serialize_index_cache(cache));
}

Status save_index_entries(const stdfs::path& root, std::span<const CacheEntryRef> entries) {
  return write_cache_text(root, serialize_index_entries(kIndexCacheVersion, entries));
}

}  // namespace orvek::intel
