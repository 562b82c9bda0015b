#include "files/walker.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "platform/beneath.hpp"
#include "platform/dir_reader.hpp"
#include "platform/parallel.hpp"

namespace orvek::files {

namespace stdfs = std::filesystem;

namespace {

// The name the state folder has in every project (config/state_dir.hpp,
// which this area sits below).
constexpr std::string_view kStateFolderName = ".orvek-ziru";

Error fs_error(const stdfs::path& path, const std::error_code& ec) {
  return make_error(path.string() + ": " + fs::os_error_text(ec.value()));
}

// The entry's name as it takes part in a relative path: not-UTF-8 parts become
// U+FFFD and backslashes count as separators.
void append_name_text(std::string& out, std::string_view raw) {
  const std::size_t from = out.size();
  if (utf8::is_valid(raw)) {
    out.append(raw);
  } else {
    out.append(utf8::decode_lossy(raw));
  }
  if (raw.find('\\') != std::string_view::npos) {
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), '\\', '/');
  }
}

// What a walk does with one entry of a folder.
enum class Step { Skip, Descend, List };

// The two paths of the folder being read grow and shrink in place as a walk
// goes down and up, so an entry costs no allocation of its own.
struct WalkPaths {
  const IgnoreRules& rules;
  std::string relative;  // "" for the root
  std::string full;      // the root as given, then the same parts
  std::function<void(const std::string& full, int error)> skip;  // a folder that could not be read

  // Sets both paths to the entry's (below a folder whose paths were
  // `rel_len` and `full_len` long) and says what becomes of it.
  Step step(const platform::DirEntry& entry, std::size_t rel_len, std::size_t full_len) {
    relative.resize(rel_len);
    if (rel_len != 0) relative.push_back('/');
    const std::size_t name_at = relative.size();
    append_name_text(relative, entry.name);
    if (is_ignored_below(rules, relative, name_at)) return Step::Skip;
    if (entry.kind == platform::EntryKind::Symlink) return Step::Skip;
    full.resize(full_len);
    if (full.empty() || full.back() != '/') full.push_back('/');
    full.append(entry.name);
    if (entry.kind == platform::EntryKind::Directory) {
      // Our own state (the index, sessions, checkpoints) is never one of the
      // project's files, wherever a project was opened.
      return entry.name == kStateFolderName ? Step::Skip : Step::Descend;
    }
    return Step::List;
  }

  // Reads one folder's entries: `descend(sub)` for each folder to go into
  // (opened), `list(reader, name)` for each file, with both paths set to the
  // entry's; either returning false ends the read. Returns the errno of a
  // failed read (0 when none).
  template <typename Descend, typename List>
  int read(platform::DirReader& reader, Descend&& descend, List&& list) {
    const std::size_t rel_len = relative.size();
    const std::size_t full_len = full.size();
    int err = 0;
    while (auto entry = reader.next(err)) {
      const Step step_taken = step(*entry, rel_len, full_len);
      if (step_taken == Step::Descend) {
        platform::DirReader sub;
        const std::string name(entry->name);
        if (const int open_err = platform::open_folder_below(reader.handle(), name, sub); open_err != 0) {
          // One gone meanwhile, or turned into a link or a file, is not
          // there to read.
          if (open_err != ENOENT && open_err != ELOOP && open_err != ENOTDIR && skip) skip(full, open_err);
        } else if (!descend(sub)) {
          break;
        }
      } else if (step_taken == Step::List && !list(reader, entry->name)) {
        break;
      }
    }
    relative.resize(rel_len);
    full.resize(full_len);
    return err;
  }
};

// One walk into a list, depth first on one thread.
struct Walk {
  WalkPaths paths;
  FileList& out;

  // Returns the errno of a failed read of this folder's entries (0 when none).
  int folder(platform::DirReader& reader) {
    return paths.read(
        reader,
        [&](platform::DirReader& sub) {
          const std::string at = paths.full;
          if (const int err = folder(sub); err != 0) out.skipped.push_back(SkippedFolder{at, err});
          return true;
        },
        [&](const platform::DirReader&, std::string_view) {
          out.push_back(paths.full);
          return true;
        });
  }
};

// A folder waiting for a worker of a parallel walk, already open.
struct PendingFolder {
  platform::DirReader reader;
  std::string relative;
  std::string full;
};

// The folders a parallel walk has found and not yet read.
struct FolderQueue {
  // Open folders waiting at most; beyond that a worker reads what it finds
  // itself, depth first, so a wide tree does not hold a handle per folder.
  static constexpr std::size_t kMaxWaiting = 64;

  std::mutex lock;
  std::condition_variable changed;
  std::vector<PendingFolder> waiting;
  std::size_t busy = 0;  // workers reading a folder, who may add more
  bool stopped = false;
  std::vector<SkippedFolder> skipped;

  void skip(const std::string& full, int error) {
    std::lock_guard held(lock);
    skipped.push_back(SkippedFolder{full, error});
  }

  // Hands a folder over unless enough wait already; true when taken.
  bool offer(platform::DirReader& reader, const std::string& relative, const std::string& full) {
    {
      std::lock_guard held(lock);
      if (stopped || waiting.size() >= kMaxWaiting) return stopped;
      waiting.push_back(PendingFolder{std::move(reader), relative, full});
    }
    changed.notify_one();
    return true;
  }

  // The next folder to read, or nothing once every folder is read (or the
  // walk was stopped). A worker that gets one is busy until done().
  std::optional<PendingFolder> take() {
    std::unique_lock held(lock);
    changed.wait(held, [&] { return stopped || !waiting.empty() || busy == 0; });
    if (stopped || waiting.empty()) return std::nullopt;
    PendingFolder next = std::move(waiting.back());
    waiting.pop_back();
    ++busy;
    return next;
  }

  void done() {
    {
      std::lock_guard held(lock);
      --busy;
    }
    changed.notify_all();
  }

  void stop() {
    {
      std::lock_guard held(lock);
      stopped = true;
      waiting.clear();
    }
    changed.notify_all();
  }
};

// One worker of a parallel walk.
struct ParallelWalk {
  WalkPaths paths;
  FolderQueue& queue;
  std::size_t worker;
  const std::function<bool(std::size_t, const FolderFile&)>& visit;
  std::atomic<bool>& stop;

  // Returns the errno of a failed read of this folder's entries (0 when none).
  int folder(platform::DirReader& reader) {
    return paths.read(
        reader,
        [&](platform::DirReader& sub) {
          if (stop.load(std::memory_order_relaxed)) return false;
          if (!queue.offer(sub, paths.relative, paths.full)) {
            const std::string at = paths.full;
            if (const int err = folder(sub); err != 0) queue.skip(at, err);
          }
          return true;
        },
        [&](const platform::DirReader& in, std::string_view name) {
          if (stop.load(std::memory_order_relaxed)) return false;
          if (visit(worker, FolderFile{in.handle(), name, paths.full})) return true;
          stop.store(true, std::memory_order_relaxed);
          queue.stop();
          return false;
        });
  }

  void run() {
    while (auto next = queue.take()) {
      paths.relative = std::move(next->relative);
      paths.full = std::move(next->full);
      const std::string at = paths.full;
      if (const int err = folder(next->reader); err != 0) queue.skip(at, err);
      queue.done();
    }
  }
};

}  // namespace

std::optional<stdfs::path> find_git_root(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path current = stdfs::absolute(path, ec);
  if (ec) current = path;
  const auto status = stdfs::status(current, ec);
  if (!ec && stdfs::exists(status) && !stdfs::is_directory(status)) {
    if (!current.has_parent_path() || current.parent_path() == current) return std::nullopt;
    current = current.parent_path();
  }
  while (true) {
    std::error_code probe_ec;
    const auto git = stdfs::symlink_status(current / ".git", probe_ec);
    if (!probe_ec && git.type() != stdfs::file_type::not_found) return current;
    if (!current.has_parent_path()) return std::nullopt;
    stdfs::path parent = current.parent_path();
    if (parent == current) return std::nullopt;
    current = std::move(parent);
  }
}

void FileList::push_back(std::string_view full) {
  constexpr std::size_t kBlock = 64 * 1024;
  if (full.size() > left_) {
    left_ = std::max(kBlock, full.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(left_));
    free_ = blocks_.back().get();
  }
  if (!full.empty()) std::memcpy(free_, full.data(), full.size());
  items_.emplace_back(free_, full.size());
  free_ += full.size();
  left_ -= full.size();
}

std::vector<stdfs::path> FileList::paths() const {
  std::vector<stdfs::path> out(size());
  // A path parses itself into parts as it is made, which costs far more
  // than the walk did; below a few thousand files threads would not pay.
  constexpr std::size_t kPerThread = 4096;
  const std::size_t threads = std::max<std::size_t>(1, size() / kPerThread);
  platform::for_each_index(
      threads,
      [&](std::size_t t) {
        const std::size_t from = size() * t / threads;
        const std::size_t to = size() * (t + 1) / threads;
        for (std::size_t i = from; i < to; ++i) out[i] = path(i);
      },
      threads);
  return out;
}

Result<FileList> walk_file_list(const stdfs::path& root, const IgnoreRules& rules) {
  auto reader = platform::DirReader::open(root);
  if (!reader.ok()) return std::move(reader).take_error();
  FileList out;
  Walk walk{WalkPaths{rules, std::string(), root.native(), {}}, out};
  walk.paths.skip = [&out](const std::string& full, int error) { out.skipped.push_back(SkippedFolder{full, error}); };
  walk.paths.relative.reserve(256);
  walk.paths.full.reserve(root.native().size() + 256);
  if (const int err = walk.folder(reader.value()); err != 0) {
    return make_error(root.string() + ": " + fs::os_error_text(err));
  }
  return out;
}

Result<bool> walk_in_parallel(const stdfs::path& root, const IgnoreRules& rules,
                              const std::function<bool(std::size_t, const FolderFile&)>& visit,
                              std::size_t threads, std::vector<SkippedFolder>* skipped) {
  auto reader = platform::DirReader::open(root);
  if (!reader.ok()) return std::move(reader).take_error();
  if (threads == 0) threads = platform::usable_cores();
  FolderQueue queue;
  std::atomic<bool> stop{false};
  // The root is read here first, so that its error is the walk's and its
  // folders are waiting before any worker starts.
  const auto skip = [&queue](const std::string& full, int error) { queue.skip(full, error); };
  ParallelWalk first{WalkPaths{rules, std::string(), root.native(), skip}, queue, 0, visit, stop};
  ++queue.busy;
  const int err = first.folder(reader.value());
  queue.done();
  if (err != 0) {
    queue.stop();
    return make_error(root.string() + ": " + fs::os_error_text(err));
  }
  platform::for_each_index(
      threads,
      [&](std::size_t worker) {
        ParallelWalk walk{WalkPaths{rules, std::string(), std::string(), skip}, queue, worker, visit, stop};
        walk.run();
      },
      threads);
  if (skipped) *skipped = std::move(queue.skipped);
  return !stop.load();
}

Result<std::vector<stdfs::path>> walk_files(const stdfs::path& root, const IgnoreRules& rules) {
  auto listed = walk_file_list(root, rules);
  if (!listed.ok()) return std::move(listed).take_error();
  return listed->paths();
}

Result<ProjectFiles> list_project_files(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path canonical = stdfs::canonical(path, ec);
  if (ec) return fs_error(path, ec);
  stdfs::path root = find_git_root(canonical).value_or(canonical);
  const IgnoreRules rules = load_ignore_rules(root);
  auto files = walk_file_list(root, rules);
  if (!files.ok()) return std::move(files).take_error();
  return ProjectFiles{std::move(root), std::move(files).value()};
}

std::string skipped_folder_text(const stdfs::path& root, const SkippedFolder& folder) {
  std::string rel = stdfs::path(folder.path).lexically_relative(root).generic_string();
  if (rel.empty() || rel.starts_with("..")) rel = folder.path;
  return utf8::decode_lossy(rel) + "/ (" + fs::os_error_text(folder.error) + ")";
}

std::string unreadable_note(const std::vector<std::string>& folders) {
  constexpr std::size_t kNamed = 5;
  std::string out = folders.size() == 1 ? "Could not read the folder " : "Could not read the folders ";
  for (std::size_t i = 0; i < folders.size() && i < kNamed; ++i) out += (i > 0 ? ", " : "") + folders[i];
  if (folders.size() > kNamed) out += " and " + std::to_string(folders.size() - kNamed) + " more";
  return out + (folders.size() == 1 ? "; its files are not counted." : "; their files are not counted.");
}

}  // namespace orvek::files
