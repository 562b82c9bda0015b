#include "intel/index_builder.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>
#include <optional>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "files/walker.hpp"
#include "intel/extractor_choice.hpp"
#include "platform/file_status.hpp"
#include "platform/parallel.hpp"

namespace orvek::intel {

namespace stdfs = std::filesystem;

namespace {

struct FileStat {
  std::uint64_t size = 0;
  u128 mtime_ns = 0;
};

Result<FileStat> stat_file(const stdfs::path& path) {
  const platform::FileStatus st = platform::file_status(path);
  if (!st.ok()) return make_error(path.string() + ": " + fs::os_error_text(st.error));
  FileStat out;
  out.size = st.size;
  if (st.modified_seconds >= 0) {
    out.mtime_ns = static_cast<u128>(st.modified_seconds) * 1'000'000'000u + static_cast<u128>(st.modified_nanos);
  }
  return out;
}

// One file of the walk that has an extractor and fits the size limit.
struct Pending {
  const stdfs::path* full = nullptr;  // into the walk's list
  std::string relative;
  std::string key;
  FileStat stat;
  std::unique_ptr<TreeSitterExtractor> extractor;
  std::optional<CachedFile> entry;  // reused, or filled by extraction; empty when unreadable
};

void extract(Pending& p) {
  auto text = fs::read_file(*p.full);
  if (!text.ok() || !utf8::is_valid(text.value())) return;  // skipped silently, retried next time
  const std::string& t = text.value();
  CachedFile f;
  f.size = p.stat.size;
  f.mtime_ns = p.stat.mtime_ns;
  f.language = std::string(p.extractor->language_name());
  f.symbols = p.extractor->symbols(t);
  f.imports = p.extractor->imports(t);
  f.references = p.extractor->references(t);
  f.source_bytes = utf8::char_count(t);
  p.entry = std::move(f);
}

void extract_all(std::vector<Pending*>& work) {
  platform::for_each_index(work.size(), [&](std::size_t i) { extract(*work[i]); });
}

std::string relative_to(const stdfs::path& full, const stdfs::path& root) {
  const std::string& f = full.native();
  const std::string& r = root.native();
  if (f.size() > r.size() && f.compare(0, r.size(), r) == 0) {
    std::size_t start = r.size();
    while (start < f.size() && f[start] == '/') ++start;
    return f.substr(start);
  }
  return f;
}

}  // namespace

Result<u128> file_mtime_ns(const stdfs::path& path) {
  auto st = stat_file(path);
  if (!st.ok()) return std::move(st).take_error();
  return st.value().mtime_ns;
}

Result<ImportGraph> build_project_index(const stdfs::path& path) {
  std::error_code ec;
  const stdfs::path canonical = stdfs::canonical(path, ec);
  if (ec) return make_error(path.string() + ": " + fs::os_error_text(ec.value()));
  const stdfs::path root = files::find_git_root(canonical).value_or(canonical);

  // The project is walked and its files looked at while the stored cache is
  // read: neither needs the other until both are done. The cache, which
  // makes most of the memory, is read on this thread, whose heap is the
  // cheapest to grow.
  Result<std::vector<stdfs::path>> listed = std::vector<stdfs::path>{};
  std::vector<Pending> pending;
  std::vector<Result<FileStat>> stats;
  std::thread walker([&] {
    listed = files::walk_files(root, files::load_ignore_rules(root));
    if (!listed.ok()) return;
    pending.reserve(listed.value().size());
    for (const stdfs::path& full : listed.value()) {
      auto extractor = extractor_for_path(full);
      if (!extractor) continue;
      Pending p;
      p.full = &full;
      p.extractor = std::move(extractor);
      pending.push_back(std::move(p));
    }
    stats.resize(pending.size(), Result<FileStat>(FileStat{}));
    platform::for_each_index(pending.size(), [&](std::size_t i) { stats[i] = stat_file(*pending[i].full); });
  });
  std::optional<IndexCache> stored = read_index_cache(root);
  const bool damaged = !stored && index_cache_damaged(root);
  walker.join();
  if (!listed.ok()) return std::move(listed).take_error();

  const bool had_cache = stored.has_value();
  // A damaged cache is kept for a look rather than silently replaced.
  if (damaged) (void)fs::move_aside(index_cache_path(root));
  IndexCache previous = had_cache ? std::move(*stored) : IndexCache{};

  std::size_t kept = 0;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (!stats[i].ok()) return std::move(stats[i]).take_error();
    if (stats[i].value().size > kExtractSizeLimit) continue;
    Pending& p = pending[i];
    p.relative = relative_to(*p.full, root);
    p.key = normalize_path(std::string_view(p.relative));
    p.stat = stats[i].value();
    if (kept != i) pending[kept] = std::move(p);
    ++kept;
  }
  pending.resize(kept);

  std::vector<Pending*> work;
  for (Pending& p : pending) {
    auto it = previous.files.find(p.key);
    if (it != previous.files.end() && it->second.size == p.stat.size && it->second.mtime_ns == p.stat.mtime_ns) {
      p.entry = std::move(it->second);  // each key is met once, so the old entry is free to take
      previous.files.erase(it);
    } else {
      work.push_back(&p);
    }
  }
  extract_all(work);
  // Every stored entry taken over and nothing newly extracted (a file that
  // still cannot be read adds no entry): the stored cache already says
  // exactly what would be written, so the write (and its fsync) is skipped.
  const bool unchanged = had_cache && previous.files.empty() &&
                         std::none_of(work.begin(), work.end(), [](const Pending* p) { return p->entry.has_value(); });

  std::vector<IndexedFile> indexed;
  indexed.reserve(pending.size());
  // `keep_entry`: the entry still goes into the cache that is written.
  auto index_entry = [&](Pending& p, bool keep_entry) {
    CachedFile& e = *p.entry;
    if (e.symbols.empty() && e.imports.empty()) return;
    IndexedFile f;
    f.path = stdfs::path(std::move(p.relative));
    f.source_bytes = e.source_bytes;
    if (keep_entry) {
      f.language = e.language;
      f.symbols = e.symbols;
      f.imports = e.imports;
      f.references = e.references;
    } else {
      f.language = std::move(e.language);
      f.symbols = std::move(e.symbols);
      f.imports = std::move(e.imports);
      f.references = std::move(e.references);
    }
    indexed.push_back(std::move(f));
  };
  if (unchanged) {
    for (Pending& p : pending) {
      if (p.entry) index_entry(p, false);
    }
  } else {
    IndexCache cache;
    for (Pending& p : pending) {
      if (!p.entry) continue;
      index_entry(p, true);
      cache.files.insert_or_assign(p.key, std::move(*p.entry));
    }
    (void)save_index_cache(root, cache);  // a cache that cannot be written only costs time next run
  }

  // Sort on indices with each path split once. The components are joined with
  // NUL, which sorts below every byte a component can hold, so comparing the
  // joined texts orders exactly as comparing the component lists would.
  std::vector<std::string> keys(indexed.size());
  for (std::size_t i = 0; i < indexed.size(); ++i) {
    bool first = true;
    for (std::string_view part : path_order_key(indexed[i].path.native())) {
      if (!first) keys[i].push_back('\0');
      first = false;
      keys[i].append(part);
    }
  }
  std::vector<std::size_t> order(indexed.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<IndexedFile> sorted;
  sorted.reserve(indexed.size());
  for (std::size_t i : order) sorted.push_back(std::move(indexed[i]));
  ImportGraph graph = build_import_graph(std::move(sorted));
  graph.root = root;
  return graph;
}

}  // namespace orvek::intel
