#include "intel/index_builder.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <optional>

#include "base/fs.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "config/state_files.hpp"
#include "files/walker.hpp"
#include "intel/extractor_choice.hpp"
#include "intel/folder_entries.hpp"
#include "intel/grammar_module.hpp"
#include "intel/index_store.hpp"
#include "platform/beneath.hpp"
#include "platform/file_status.hpp"
#include "platform/parallel.hpp"

namespace orvek::intel {

namespace stdfs = std::filesystem;

namespace {

struct FileStat {
  std::uint64_t size = 0;
  u128 mtime_ns = 0;
};

Result<FileStat> file_stat(std::string_view path, const platform::FileStatus& st) {
  if (!st.ok()) return make_error(std::string(path) + ": " + fs::os_error_text(st.error));
  FileStat out;
  out.size = st.size;
  if (st.modified_seconds >= 0) {
    out.mtime_ns = static_cast<u128>(st.modified_seconds) * 1'000'000'000u + static_cast<u128>(st.modified_nanos);
  }
  return out;
}

Result<FileStat> stat_file(const stdfs::path& path) { return file_stat(path.native(), platform::file_status(path)); }

// The facts of many files on every core, in runs that keep a folder's files
// together so each folder is opened about once.
std::vector<Result<FileStat>> stat_files(const std::vector<std::string_view>& files) {
  std::vector<Result<FileStat>> out(files.size(), Result<FileStat>(FileStat{}));
  constexpr std::size_t kRun = 256;
  const std::size_t runs = (files.size() + kRun - 1) / kRun;
  platform::for_each_index(runs, [&](std::size_t r) {
    const std::size_t begin = r * kRun;
    const std::size_t count = std::min(kRun, files.size() - begin);
    // On the stack: a worker that allocates nothing needs no heap of its own.
    std::array<platform::FileStatus, kRun> st;
    platform::file_statuses(std::span(files).subspan(begin, count), std::span(st).first(count));
    for (std::size_t k = 0; k < count; ++k) out[begin + k] = file_stat(files[begin + k], st[k]);
  });
  return out;
}

// One file of the walk that has an extractor and fits the size limit.
struct Pending {
  std::string_view full;  // into the walk's list
  std::string relative;
  std::string key;
  FileStat stat;
  std::unique_ptr<TreeSitterExtractor> extractor;
  std::optional<CachedFile> entry;  // reused, or filled by extraction; empty when unreadable
};

std::string_view relative_view(std::string_view f, const stdfs::path& root);

// The walk saw a real file in real folders below `root`: it is read with no
// link followed, so a folder swapped for a link since leads nowhere.
void extract(Pending& p, const stdfs::path& root) {
  platform::FileStream file;
  if (platform::open_file_below(root, relative_view(p.full, root), file) != 0) return;
  std::string t;
  // Skipped silently, retried next time.
  if (platform::read_file_up_to(file, kExtractSizeLimit, t) != platform::LimitedRead::Read || !utf8::is_valid(t)) return;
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

void extract_all(std::vector<Pending*>& work, const stdfs::path& root) {
  // The grammars are loaded here, before the workers start, rather than by
  // whichever worker parses first while the rest wait on it: mapping a
  // library while a process's other threads run costs every core.
  if (!work.empty()) (void)grammar_module();
  platform::for_each_index(work.size(), [&](std::size_t i) { extract(*work[i], root); });
}

}  // namespace

Result<u128> file_mtime_ns(const stdfs::path& path) {
  auto st = stat_file(path);
  if (!st.ok()) return std::move(st).take_error();
  return st.value().mtime_ns;
}

namespace {

// The project's source files as walked, with their file facts. The walk's
// list holds every full path end to end; nothing here copies one.
struct Walked {
  files::FileList listed;
  std::vector<std::string_view> sources;  // into `listed`: the files an extractor reads
  std::vector<Result<FileStat>> stats;    // per source
};

// The part of `full` below `root`.
std::string_view relative_view(std::string_view f, const stdfs::path& root) {
  const std::string_view r = root.native();
  if (f.size() > r.size() && f.substr(0, r.size()) == r) {
    std::size_t start = r.size();
    while (start < f.size() && f[start] == '/') ++start;
    return f.substr(start);
  }
  return f;
}

// True when normalize_path would give `path` back unchanged: valid UTF-8 of
// non-empty components other than "." joined by single "/".
bool already_normal(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/' || path.find('\\') != std::string_view::npos ||
      path.find("//") != std::string_view::npos) {
    return false;
  }
  if (path == "." || path.starts_with("./") || path.ends_with("/.") || path.find("/./") != std::string_view::npos) {
    return false;
  }
  return utf8::is_valid(path);
}

// The image's entry for a walked file, looked up by the file's key.
std::optional<std::size_t> entry_of(FolderEntryFinder& finder, std::string_view full, const stdfs::path& root,
                                    std::string& normalized) {
  const std::string_view relative = relative_view(full, root);
  const bool plain = already_normal(relative);
  if (!plain) normalized = normalize_path(relative);
  return finder.find(plain ? relative : std::string_view(normalized));
}

bool all_met(const std::vector<std::atomic<std::uint8_t>>& seen) {
  return std::all_of(seen.begin(), seen.end(), [](const std::atomic<std::uint8_t>& s) { return s.load() != 0; });
}

// Whether a source file the cache has no entry for (one that could not be
// read last time) now reads: then the index must be built again.
bool yields_entry(std::string_view full, const FileStat& stat, const stdfs::path& root) {
  Pending p;
  p.full = full;
  p.extractor = extractor_for_path(stdfs::path(p.full));
  p.stat = stat;
  extract(p, root);
  return p.entry.has_value();
}

// A warm start: the stored image still describes every source file (same
// keys, sizes and modification times) and no file it lacks yields anything.
// The first file whose facts cannot be read is the error, as a full build
// would report it.
Result<bool> image_is_fresh(const IndexView& view, const Walked& walked, const stdfs::path& root) {
  const std::size_t n = walked.sources.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!walked.stats[i].ok()) return make_error(walked.stats[i].error());
  }
  // Looked up on every core, in blocks.
  std::vector<std::atomic<std::uint8_t>> seen(view.entry_count());
  std::vector<std::uint8_t> unknown(n, 0);
  std::atomic<bool> changed{false};
  constexpr std::size_t kBlock = 512;
  platform::for_each_index((n + kBlock - 1) / kBlock, [&](std::size_t block) {
    std::string normalized;
    FolderEntryFinder finder(view);
    for (std::size_t i = block * kBlock; i < std::min(n, (block + 1) * kBlock); ++i) {
      if (changed.load(std::memory_order_relaxed)) return;
      const FileStat& st = walked.stats[i].value();
      if (st.size > kExtractSizeLimit) continue;
      const std::optional<std::size_t> at = entry_of(finder, walked.sources[i], root, normalized);
      if (!at) {
        unknown[i] = 1;
        continue;
      }
      const StoreEntry e = view.entry(*at);
      if (e.size != st.size || e.mtime_ns != st.mtime_ns) {
        changed.store(true, std::memory_order_relaxed);
        return;
      }
      seen[*at].store(1, std::memory_order_relaxed);
    }
  });
  if (changed.load()) return false;
  if (!all_met(seen)) return false;
  // Files the cache has no entry for are those that could not be read last
  // time; one that now reads means a rebuild.
  for (std::size_t i = 0; i < n; ++i) {
    if (unknown[i] && yields_entry(walked.sources[i], walked.stats[i].value(), root)) return false;
  }
  return true;
}

enum class Freshness { Fresh, Changed, Unsure };

// The same question as image_is_fresh, answered during one walk on every
// core that looks at each source file from its open folder and keeps nothing
// per file, so that an unchanged project costs no list of its files. Changed
// when a file's facts differ, an entry was not met or a file it lacks now
// yields symbols; Unsure when a file's facts cannot be read or the walk
// fails, for the full look to report as a build would.
Freshness fresh_by_walk(const IndexView& view, const stdfs::path& root, const files::IgnoreRules& rules) {
  const std::size_t threads = platform::usable_cores();
  struct Worker {
    std::string normalized;
    FolderEntryFinder finder;
    std::vector<std::pair<std::string, FileStat>> unknown;  // source files without an entry
  };
  std::vector<Worker> workers;
  workers.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) workers.push_back(Worker{std::string(), FolderEntryFinder(view), {}});
  std::vector<std::atomic<std::uint8_t>> seen(view.entry_count());
  std::atomic<bool> unsure{false};
  auto walked = files::walk_in_parallel(
      root, rules,
      [&](std::size_t worker, const files::FolderFile& f) {
        if (!has_extractor_for_name(f.name)) return true;
        const platform::FileStatus st = platform::file_status_at(f.folder, f.name);
        if (!st.ok()) {
          unsure.store(true, std::memory_order_relaxed);
          return false;
        }
        const FileStat facts = file_stat(f.full, st).value();
        if (facts.size > kExtractSizeLimit) return true;
        Worker& w = workers[worker];
        const std::optional<std::size_t> at = entry_of(w.finder, f.full, root, w.normalized);
        if (!at) {
          w.unknown.emplace_back(std::string(f.full), facts);
          return true;
        }
        const StoreEntry e = view.entry(*at);
        if (e.size != facts.size || e.mtime_ns != facts.mtime_ns) return false;
        seen[*at].store(1, std::memory_order_relaxed);
        return true;
      },
      threads);
  if (!walked.ok() || unsure.load()) return Freshness::Unsure;
  if (!walked.value()) return Freshness::Changed;
  if (!all_met(seen)) return Freshness::Changed;
  for (const Worker& w : workers) {
    for (const auto& [full, facts] : w.unknown) {
      if (yields_entry(full, facts, root)) return Freshness::Changed;
    }
  }
  return Freshness::Fresh;
}

// What opening an index gives: the graph when the caller wants the records,
// the image otherwise.
struct Opened {
  stdfs::path root;
  std::optional<StoredIndex> stored;
  std::optional<ImportGraph> graph;
};

Opened opened_from(StoredIndex stored, const stdfs::path& root, bool want_graph) {
  Opened out{root, std::nullopt, std::nullopt};
  if (want_graph) {
    out.graph = stored.view().import_graph();
    out.graph->root = root;
  } else {
    out.stored = std::move(stored);
  }
  return out;
}

Result<Opened> open_index(const stdfs::path& path, bool want_graph) {
  std::error_code ec;
  const stdfs::path canonical = stdfs::canonical(path, ec);
  if (ec) return make_error(path.string() + ": " + fs::os_error_text(ec.value()));
  const stdfs::path root = files::find_git_root(canonical).value_or(canonical);

  const files::IgnoreRules rules = files::load_ignore_rules(root);
  // A state folder that is a link leads out of the project: what lies there
  // is neither used nor moved, replaced or deleted.
  const bool keeps_state = !config::state_dir_refusal(root);
  // A warm image is checked without listing the project; only when that
  // finds a change (or cannot tell) is the project listed below.
  std::optional<StoredIndex> stored = keeps_state ? StoredIndex::load(root) : std::nullopt;
  bool check_stored = false;
  if (stored) {
    switch (fresh_by_walk(stored->view(), root, rules)) {
      case Freshness::Fresh: return opened_from(std::move(*stored), root, want_graph);
      case Freshness::Changed: stored.reset(); break;
      case Freshness::Unsure: check_stored = true; break;
    }
  }

  // The project is walked and its files looked at while the cache is read:
  // neither needs the other until both are done. The cache, which makes most
  // of the memory, is read on this thread, whose heap is the cheapest to
  // grow.
  Result<Walked> walked = Walked{};
  std::thread walker([&] {
    auto listed = files::walk_file_list(root, rules);
    if (!listed.ok()) {
      walked = std::move(listed).take_error();
      return;
    }
    Walked& w = walked.value();
    w.listed = std::move(listed).value();
    for (std::string_view full : w.listed) {
      if (has_extractor_for_name(full)) w.sources.push_back(full);
    }
    w.stats = stat_files(w.sources);
  });
  std::optional<IndexCache> cache;
  bool damaged = false;
  if (!check_stored && keeps_state) {
    cache = read_index_cache(root);
    damaged = !cache && index_cache_damaged(root);
  }
  walker.join();
  if (!walked.ok()) return std::move(walked).take_error();
  Walked& w = walked.value();

  if (check_stored) {
    auto fresh = image_is_fresh(stored->view(), w, root);
    if (!fresh.ok()) return std::move(fresh).take_error();
    if (fresh.value()) return opened_from(std::move(*stored), root, want_graph);
    stored.reset();
    cache = read_index_cache(root);
    damaged = !cache && index_cache_damaged(root);
  }

  const bool had_cache = cache.has_value();
  // A damaged cache is kept for a look rather than silently replaced.
  if (damaged) (void)config::move_state_file_aside(root, "index.json", {});
  IndexCache previous = had_cache ? std::move(*cache) : IndexCache{};

  std::vector<Pending> pending;
  pending.reserve(w.sources.size());
  for (std::size_t i = 0; i < w.sources.size(); ++i) {
    if (!w.stats[i].ok()) return std::move(w.stats[i]).take_error();
    if (w.stats[i].value().size > kExtractSizeLimit) continue;
    Pending p;
    p.full = w.sources[i];
    p.extractor = extractor_for_path(stdfs::path(p.full));
    p.relative = std::string(relative_view(p.full, root));
    p.key = normalize_path(std::string_view(p.relative));
    p.stat = w.stats[i].value();
    pending.push_back(std::move(p));
  }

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
  extract_all(work, root);
  // Every stored entry taken over and nothing newly extracted (a file that
  // still cannot be read adds no entry): the stored cache already says
  // exactly what would be written, so the write (and its fsync) is skipped.
  const bool unchanged = had_cache && previous.files.empty() &&
                         std::none_of(work.begin(), work.end(), [](const Pending* p) { return p->entry.has_value(); });

  // The entries the cache holds now, in key order. A key met twice keeps its
  // later entry, as the cache does.
  std::vector<const Pending*> by_key;
  by_key.reserve(pending.size());
  for (const Pending& p : pending) {
    if (p.entry) by_key.push_back(&p);
  }
  std::stable_sort(by_key.begin(), by_key.end(), [](const Pending* a, const Pending* b) { return a->key < b->key; });
  std::vector<const Pending*> kept;
  kept.reserve(by_key.size());
  for (const Pending* p : by_key) {
    if (!kept.empty() && kept.back()->key == p->key) {
      kept.back() = p;
    } else {
      kept.push_back(p);
    }
  }
  std::vector<StoreEntry> distinct;
  distinct.reserve(kept.size());
  for (const Pending* p : kept) distinct.push_back(StoreEntry{p->key, p->stat.size, p->stat.mtime_ns});
  if (!unchanged) {
    // Written from the entries where they lie, before the graph takes them.
    std::vector<CacheEntryRef> written;
    written.reserve(kept.size());
    for (const Pending* p : kept) written.push_back(CacheEntryRef{p->key, &*p->entry});
    (void)save_index_entries(root, written);  // a cache that cannot be written only costs time next run
  }

  std::vector<IndexedFile> indexed;
  indexed.reserve(pending.size());
  for (Pending& p : pending) {
    if (!p.entry) continue;
    CachedFile& e = *p.entry;
    if (e.symbols.empty() && e.imports.empty()) continue;
    IndexedFile f;
    f.path = stdfs::path(p.relative);
    f.source_bytes = e.source_bytes;
    f.language = std::move(e.language);
    f.symbols = std::move(e.symbols);
    f.imports = std::move(e.imports);
    f.references = std::move(e.references);
    indexed.push_back(std::move(f));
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

  // The image made with the index.json now on disk; none beside a cache that
  // could not be written, as it would name no file.
  const std::optional<IndexStamp> stamp = keeps_state ? index_json_stamp(root) : std::nullopt;
  std::string image = encode_index_store(stamp.value_or(IndexStamp{}), distinct, graph);
  if (stamp && !image.empty()) {
    (void)config::write_state_file(root, "index.bin", image);  // costs only time next run when it fails
  }
  Opened out{root, std::nullopt, std::nullopt};
  if (want_graph) {
    out.graph = std::move(graph);
  } else {
    out.stored = StoredIndex::hold(std::move(image));
  }
  return out;
}

}  // namespace

Result<ImportGraph> build_project_index(const stdfs::path& path) {
  auto opened = open_index(path, true);
  if (!opened.ok()) return std::move(opened).take_error();
  return std::move(*opened.value().graph);
}

Result<ProjectIndex> open_project_index(const stdfs::path& path) {
  auto opened = open_index(path, false);
  if (!opened.ok()) return std::move(opened).take_error();
  ProjectIndex out;
  out.root = std::move(opened.value().root);
  out.stored = std::move(*opened.value().stored);
  return out;
}

}  // namespace orvek::intel
