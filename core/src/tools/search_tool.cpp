#include "tools/search_tool.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/workspace.hpp"
#include "platform/beneath.hpp"
#include "platform/dir_reader.hpp"
#include "tools/tool_paths.hpp"
#include "platform/file_read.hpp"
#include "platform/parallel.hpp"
#include "protocol/output_cap.hpp"
#include "tools/tool_args.hpp"

namespace orvek::tools {
namespace stdfs = std::filesystem;

namespace {

// Files are handed from the walk to every core a few at a time, and the
// walk is taken further by whichever thread runs short of files; results
// are taken in walk order as they come in, and a search that has its 200
// matches stops handing out files. No thread waits for a batch's slowest
// file or for a walker of its own: on a busy machine every such wait is a
// time slice given away, and with it the search's share of the cores.
constexpr std::size_t kClaimFiles = 8;     // handed to a thread at once
constexpr std::size_t kWalkFiles = 1024;   // walked at once
constexpr std::size_t kWalkAhead = 2048;   // walked ahead of the files handed out

// A file longer than this is looked at first: when its start is not UTF-8
// (binary data, say) it is skipped without being read whole.
constexpr std::size_t kProbeBytes = 64 * 1024;

// A file larger than the whole-file read is read a block at a time, and a
// line longer than the window is searched a window at a time; what a match
// in a later piece shows is the start of its line, kept this long.
constexpr std::size_t kStreamBlock = 1 << 20;
constexpr std::size_t kStreamWindow = 1 << 20;
constexpr std::size_t kStreamHeadBytes = 4096;

constexpr std::string_view kSkippedFolders[] = {".git", "dist", "target", ".orvek-ziru", "node_modules"};

bool is_ascii(std::string_view text) {
  unsigned char acc = 0;
  for (unsigned char c : text) acc |= c;
  return acc < 0x80;
}

void ascii_lower_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
}

// Lower-cases `text` into `out` eight bytes at a time while it is ASCII;
// false (with `out` unspecified) as soon as a byte is not. One pass where
// checking and lowering took two.
bool lower_if_ascii(std::string_view text, std::string& out) {
  out.resize(text.size());
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = kOnes * 0x80;
  const char* in = text.data();
  char* to = out.data();
  const std::size_t words = text.size() / 8;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t v;
    std::memcpy(&v, in + w * 8, 8);
    if (v & kHigh) return false;
    // With every byte below 0x80 the sums cannot carry into the next byte;
    // their top bits tell "at least 'A'" and "past 'Z'".
    const std::uint64_t upper = ((v + kOnes * (0x80 - 'A')) ^ (v + kOnes * (0x80 - 'Z' - 1))) & kHigh;
    v |= upper >> 2;
    std::memcpy(to + w * 8, &v, 8);
  }
  for (std::size_t i = words * 8; i < text.size(); ++i) {
    const char c = in[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    to[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  return true;
}

// Whether a file's first bytes can start UTF-8 text (a character the probe
// cut off at its end is given the benefit of the doubt). A NUL byte says
// binary data, as it does to every other text tool.
bool starts_as_utf8(std::string_view head) {
  if (std::memchr(head.data(), '\0', head.size()) != nullptr) return false;
  for (std::size_t cut = 0; cut < 4 && cut <= head.size(); ++cut) {
    if (utf8::is_valid(head.substr(0, head.size() - cut))) return true;
  }
  return false;
}

std::string lower_name(std::string_view name) {
  if (is_ascii(name)) {
    std::string out;
    ascii_lower_into(name, out);
    return out;
  }
  return utf8::to_lower(utf8::decode_lossy(name));
}

struct Query {
  std::string lower;       // full Unicode lower case
  bool ascii_scan = true;  // whole-buffer scanning is exact for ASCII files
};

struct FileJob {
  std::string path;                // as walked; a path object is made only for a file that matches
  std::string relative;            // below the walk's start folder
  bool linked = false;             // a link, read at its target
  std::vector<std::string> lines;  // match lines, already formatted
  bool done = false;               // searched
};

// How a searched file is opened. A walked file is opened below the start
// folder's handle with no link followed on the way, so a folder swapped for
// a link while the search runs leads nowhere; a linked file is read at its
// target, in the place the guard allows.
struct FileOpener {
  int start = -1;  // the walk's start folder, open
  const ReadGuard& guard;

  int open(const FileJob& job, platform::FileStream& out) const {
    if (!job.linked) return platform::open_file_below(start, job.relative, out);
    const auto place = guard.place(stdfs::path(job.path));
    if (!place) return EACCES;
    return platform::open_file_below(place->base, place->relative, out);
  }
};

class FileSearcher {
 public:
  FileSearcher(const Query& query, const stdfs::path& base, const FileOpener& opener)
      : query_(query), base_(base), opener_(opener) {}

  // Fills `job.lines` with at most `limit` match lines.
  void run(FileJob& job, std::size_t limit) {
    platform::FileStream in;
    if (opener_.open(job, in) != 0) return;
    const platform::LimitedRead read = platform::read_file_up_to(in, kSearchFileSizeLimit, data_, kProbeBytes, starts_as_utf8);
    if (read == platform::LimitedRead::TooLarge) {
      scan_streamed(job, in, limit);
      return;
    }
    if (read != platform::LimitedRead::Read) return;
    if (std::memchr(data_.data(), '\0', data_.size()) != nullptr) return;
    if (lower_if_ascii(data_, lowered_)) {
      if (query_.ascii_scan) {
        scan_ascii(job, limit);
      } else {
        scan_lines(job, limit);
      }
      return;
    }
    if (!utf8::is_valid(data_)) return;
    scan_lines(job, limit);
  }

 private:
  void add_match(FileJob& job, std::size_t line_no, std::string_view line) {
    if (shown_.empty()) shown_ = shown_path(job.path);
    std::string out = shown_;
    out += ':';
    out += std::to_string(line_no);
    out += ": ";
    out += utf8::cut_bytes(utf8::trim(line), kSearchLineTextLimit);
    out += '\n';
    job.lines.push_back(std::move(out));
  }

  std::string shown_path(const std::string& walked) const {
    const stdfs::path file(walked);
    if (path_is_within(file, base_)) return display_path(file.lexically_relative(base_));
    return display_path(file);
  }

  // Every line is ASCII (and `lowered_` holds the lower-cased copy): search
  // that copy as one block.
  void scan_ascii(FileJob& job, std::size_t limit) {
    shown_.clear();
    const std::string& needle = query_.lower;
    const char* text = lowered_.data();
    const std::size_t size = lowered_.size();
    std::size_t line_no = 1;
    std::size_t counted_to = 0;  // line_no is the number of the line holding this byte
    std::size_t pos = 0;
    while (pos < size && job.lines.size() < limit) {
      const void* hit = ::memmem(text + pos, size - pos, needle.data(), needle.size());
      if (!hit) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text);
      line_no += static_cast<std::size_t>(std::count(text + counted_to, text + at, '\n'));
      const void* before = at == 0 ? nullptr : ::memrchr(text, '\n', at);
      const std::size_t start = before ? static_cast<std::size_t>(static_cast<const char*>(before) - text) + 1 : 0;
      const void* after = ::memchr(text + at, '\n', size - at);
      const std::size_t end = after ? static_cast<std::size_t>(static_cast<const char*>(after) - text) : size;
      std::string_view line(data_.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      add_match(job, line_no, line);
      counted_to = end;
      pos = end + 1;
    }
  }

  void scan_lines(FileJob& job, std::size_t limit) {
    shown_.clear();
    const std::string_view text(data_);
    std::size_t line_no = 0;
    std::size_t pos = 0;
    while (pos < text.size() && job.lines.size() < limit) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(pos, end - pos);
      pos = end + 1;
      ++line_no;
      match_line(job, line_no, line);
    }
  }

  void match_line(FileJob& job, std::size_t line_no, std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (contains(line)) add_match(job, line_no, line);
  }

  // Whether the text's lower-case form holds the query's.
  bool contains(std::string_view text) {
    if (is_ascii(text)) {
      ascii_lower_into(text, lowered_);
      return lowered_.find(query_.lower) != std::string::npos;
    }
    return utf8::to_lower(text).find(query_.lower) != std::string::npos;
  }

  // A file too large to hold whole is read in blocks and searched line by
  // line. A line longer than the window (a minified bundle, a dump without a
  // line break) is searched in pieces of the window's size, each starting a
  // little before the last one ended so that a match across their seam is
  // still found: the file's size and its lines' lengths cost time, never
  // memory. Like a small one, it counts only when it is text throughout.
  void scan_streamed(FileJob& job, platform::FileStream& in, std::size_t limit) {
    shown_.clear();
    StreamedLine line(*this, job, limit);
    block_.resize(kStreamBlock);
    for (;;) {
      int error = 0;
      const long got = in.read(block_.data(), block_.size(), error);
      if (got < 0) {
        job.lines.clear();
        return;
      }
      if (got == 0) break;
      std::string_view rest(block_.data(), static_cast<std::size_t>(got));
      // Binary data (a sparse disk image reads as zeros) is let go at its
      // first block, not read to its end.
      if (std::memchr(rest.data(), '\0', rest.size()) != nullptr) {
        job.lines.clear();
        return;
      }
      while (!rest.empty()) {
        const void* hit = std::memchr(rest.data(), '\n', rest.size());
        const std::size_t end =
            hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - rest.data()) : rest.size();
        const bool text = hit ? line.end(rest.substr(0, end)) : line.take(rest);
        if (!text) {
          job.lines.clear();
          return;
        }
        rest.remove_prefix(hit ? end + 1 : end);
      }
    }
    if (!line.finish()) job.lines.clear();
  }

  // The line a streamed file is at: its number, its bytes not yet searched
  // (at most a window of them) and whether it has matched.
  class StreamedLine {
   public:
    StreamedLine(FileSearcher& searcher, FileJob& job, std::size_t limit)
        : searcher_(searcher),
          job_(job),
          limit_(limit),
          carry_(searcher.carry_),
          // A match of the query's n lower-case bytes spans at most n
          // characters of the file, of at most four bytes each.
          overlap_(std::min(searcher.query_.lower.size() * 4, kStreamWindow / 4)) {
      carry_.clear();
    }

    // More of the line, without its end: searched a window at a time.
    bool take(std::string_view part) {
      while (carry_.size() + part.size() > kStreamWindow) {
        const std::size_t room = kStreamWindow - carry_.size();
        carry_.append(part.substr(0, room));
        part.remove_prefix(room);
        // Each piece ends where a character starts, so that it is judged
        // as whole characters; the next starts the overlap before that.
        const std::size_t cut = utf8::floor_boundary(carry_, carry_.size() - 3);
        if (cut == 0 || !piece(std::string_view(carry_).substr(0, cut), false)) return false;
        carry_.erase(0, utf8::floor_boundary(carry_, cut - std::min(overlap_, cut)));
      }
      carry_.append(part);
      return true;
    }

    // The rest of the line up to its end.
    bool end(std::string_view part) {
      bool text = true;
      if (carry_.empty() && !continued_) {
        text = piece(part, true);
      } else {
        text = take(part) && piece(carry_, true);
        carry_.clear();
      }
      return text;
    }

    // The file ended: a last line without its line feed is searched too.
    bool finish() { return carry_.empty() && !continued_ ? true : end({}); }

   private:
    bool piece(std::string_view text, bool last) {
      if (!utf8::is_valid(text)) return false;
      if (!matched_ && job_.lines.size() < limit_) {
        std::string_view probe = text;
        if (last && !probe.empty() && probe.back() == '\r') probe.remove_suffix(1);
        if (searcher_.contains(probe)) {
          searcher_.add_match(job_, number_, continued_ ? std::string_view(head_) : probe);
          matched_ = true;
        }
      }
      if (!continued_ && !last) head_.assign(utf8::cut_bytes(text, kStreamHeadBytes));
      continued_ = !last;
      if (last) {
        ++number_;
        matched_ = false;
      }
      return true;
    }

    FileSearcher& searcher_;
    FileJob& job_;
    std::size_t limit_;
    std::string& carry_;
    std::size_t overlap_;
    std::size_t number_ = 1;
    bool matched_ = false;
    bool continued_ = false;  // pieces of this line were searched already
    std::string head_;        // the start of a line searched in pieces, which its match shows
  };

  const Query& query_;
  const stdfs::path& base_;
  const FileOpener& opener_;
  std::string data_;
  std::string lowered_;
  std::string shown_;
  std::string block_;  // a streamed file's last block
  std::string carry_;  // a streamed file's line not yet searched
};

// The folder walk, handing out files in search order. Every folder is
// opened from its parent's handle without following a link, so a folder
// swapped for a link meanwhile is not entered.
class Walk {
 public:
  // `start_folder` stays open for the walk's whole life: the files are
  // opened below it.
  Walk(const stdfs::path& start, std::shared_ptr<platform::DirReader> start_folder, const ReadGuard& guard)
      : guard_(guard), first_(std::move(start_folder)) {
    stack_.push_back(Folder{nullptr, std::string(), start.native(), std::string()});
  }

  // Appends up to `count` more files; false when the tree is exhausted.
  bool take(std::vector<FileJob>& out, std::size_t count) {
    while (out.size() < count) {
      if (pending_.empty()) {
        if (stack_.empty()) return !out.empty();
        Folder folder = std::move(stack_.back());
        stack_.pop_back();
        list(folder);
        continue;
      }
      out.push_back(std::move(pending_.back()));
      pending_.pop_back();
    }
    return true;
  }

  // The folders that could not be read, each with the reason.
  const std::vector<std::pair<std::string, int>>& skipped() const { return skipped_; }

 private:
  struct Entry {
    std::string key;
    std::string name;
    bool is_dir;
    bool linked;
  };

  // A folder to read: its parent, open, and its name there (the start
  // folder has none: it is open already).
  struct Folder {
    std::shared_ptr<const platform::DirReader> parent;
    std::string name;
    std::string path;      // as shown
    std::string relative;  // below the start folder
  };

  // `dir` and the child at `name` joined as std::filesystem::path joins them.
  static std::string child(const std::string& dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
  }

  static std::string child_relative(const std::string& dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty()) out.push_back('/');
    out.append(name);
    return out;
  }

  // A folder gone since it was listed, or turned into a link or a file, was
  // not skipped: it is no longer there to read.
  static bool gone(int err) { return err == ENOENT || err == ELOOP || err == ENOTDIR; }

  void list(const Folder& folder) {
    std::shared_ptr<platform::DirReader> reader = first_;
    if (folder.parent) {
      reader = std::make_shared<platform::DirReader>();
      if (const int err = platform::open_folder_below(folder.parent->handle(), folder.name, *reader); err != 0) {
        if (!gone(err)) skipped_.emplace_back(folder.path, err);
        return;
      }
    }
    std::vector<Entry> entries;
    int error = 0;
    while (auto entry = reader->next(error)) {
      const std::string_view name = entry->name;
      bool is_dir = false;
      bool linked = false;
      switch (entry->kind) {
        case platform::EntryKind::Directory: is_dir = true; break;
        case platform::EntryKind::File: break;
        case platform::EntryKind::Symlink: {
          // Linked folders are never entered; a linked file is searched only
          // where the tools may read.
          std::error_code ec;
          const stdfs::path target = stdfs::path(folder.path) / std::string(name);
          if (!stdfs::is_regular_file(target, ec) || !guard_.allows(target)) continue;
          linked = true;
          break;
        }
        case platform::EntryKind::Other: continue;
      }
      if (is_dir &&
          std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders), name) != std::end(kSkippedFolders)) {
        continue;
      }
      entries.push_back(Entry{lower_name(name), std::string(name), is_dir, linked});
    }
    // A folder whose listing broke off is skipped like one that cannot be opened.
    if (error != 0) {
      skipped_.emplace_back(folder.path, error);
      return;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      if (a.is_dir != b.is_dir) return a.is_dir;
      return a.key < b.key;
    });
    // Files come out first, in listed order; folders go on the stack so the
    // last listed is walked next. The folder stays open while a sub-folder
    // of it waits: those are opened from it.
    const auto first_file = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.is_dir; });
    const std::shared_ptr<const platform::DirReader> open = reader;
    for (auto it = entries.begin(); it != first_file; ++it)
      stack_.push_back(Folder{open, it->name, child(folder.path, it->name), child_relative(folder.relative, it->name)});
    for (auto it = entries.end(); it != first_file;) {
      --it;
      pending_.push_back(
          FileJob{child(folder.path, it->name), child_relative(folder.relative, it->name), it->linked, {}, false});
    }
  }

  const ReadGuard& guard_;
  std::shared_ptr<platform::DirReader> first_;  // the start folder
  std::vector<Folder> stack_;
  std::vector<FileJob> pending_;  // files of the last listed folder, last first
  std::vector<std::pair<std::string, int>> skipped_;
};

// The walk's files searched side by side on every core.
class ParallelSearch {
 public:
  ParallelSearch(Walk& walk, const Query& query, const stdfs::path& base, const FileOpener& opener)
      : walk_(walk), query_(query), base_(base), opener_(opener) {}

  std::vector<std::string> run() {
    // A small tree is searched on no more threads than it has files.
    std::vector<FileJob> first;
    walk_done_ = !walk_.take(first, kWalkFiles) || first.size() < kWalkFiles;
    for (FileJob& job : first) jobs_.push_back(std::move(job));
    if (jobs_.empty()) return {};
    const std::size_t threads = walk_done_ ? std::min(jobs_.size(), platform::usable_cores()) : 0;
    platform::for_each_index_with(
        threads == 0 ? platform::usable_cores() : threads, [&] { return FileSearcher(query_, base_, opener_); },
        [&](FileSearcher& searcher, std::size_t) { work(searcher); });
    return std::move(matches_);
  }

 private:
  void work(FileSearcher& searcher) {
    std::vector<FileJob*> mine;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_) return;
      const std::size_t listed = first_ + jobs_.size();
      if (claimed_ < listed) {
        if (!walking_ && !walk_done_ && listed - claimed_ < kWalkAhead) {
          walk_more(lock);
          continue;
        }
        const std::size_t count = std::min(kClaimFiles, listed - claimed_);
        mine.clear();
        for (std::size_t i = 0; i < count; ++i) mine.push_back(&jobs_[claimed_ - first_ + i]);
        claimed_ += count;
        const std::size_t limit = kSearchMatchLimit - matches_.size();
        lock.unlock();
        // The jobs stay where they are: the deque moves none of them when
        // others are added at its end or taken from its front.
        for (FileJob* job : mine) searcher.run(*job, limit);
        lock.lock();
        for (FileJob* job : mine) job->done = true;
        take_done();
        continue;
      }
      if (walk_done_) return;
      if (walking_) {
        more_.wait(lock);
        continue;
      }
      walk_more(lock);
    }
  }

  // Takes the walk further, with the lock let go meanwhile.
  void walk_more(std::unique_lock<std::mutex>& lock) {
    walking_ = true;
    lock.unlock();
    walked_.clear();
    const bool more = walk_.take(walked_, kWalkFiles);
    lock.lock();
    for (FileJob& job : walked_) jobs_.push_back(std::move(job));
    if (!more || walked_.size() < kWalkFiles) walk_done_ = true;
    walking_ = false;
    more_.notify_all();
  }

  // Moves the match lines of the searched files at the front, in walk order.
  void take_done() {
    while (!stopped_ && !jobs_.empty() && jobs_.front().done) {
      for (std::string& line : jobs_.front().lines) {
        if (matches_.size() == kSearchMatchLimit) break;
        matches_.push_back(std::move(line));
      }
      jobs_.pop_front();
      ++first_;
      if (matches_.size() == kSearchMatchLimit) {
        stopped_ = true;
        more_.notify_all();
      }
    }
  }

  Walk& walk_;
  const Query& query_;
  const stdfs::path& base_;
  const FileOpener& opener_;
  std::mutex mutex_;
  std::condition_variable more_;  // files were walked, the walk ended or the search stopped
  std::deque<FileJob> jobs_;      // walked and not yet taken in, from the `first_`th file on
  std::vector<FileJob> walked_;   // the last files walked, used by the one thread walking
  std::size_t first_ = 0;
  std::size_t claimed_ = 0;       // files handed out
  bool walking_ = false;
  bool walk_done_ = false;
  bool stopped_ = false;
  std::vector<std::string> matches_;
};

// The line that ends an answer when folders could not be read: what was not
// searched is said, not passed over.
std::string skipped_note(const std::vector<std::pair<std::string, int>>& skipped, const stdfs::path& base) {
  constexpr std::size_t kNamed = 10;
  std::string out = "\n[not searched: ";
  for (std::size_t i = 0; i < skipped.size() && i < kNamed; ++i) {
    const stdfs::path folder(skipped[i].first);
    if (i > 0) out += ", ";
    out += display_path(path_is_within(folder, base) ? folder.lexically_relative(base) : folder);
    out += "/ (" + fs::os_error_text(skipped[i].second) + ")";
  }
  if (skipped.size() > kNamed) out += " and " + std::to_string(skipped.size() - kNamed) + " more folders";
  out += " could not be read]";
  return out;
}

}  // namespace

std::string search_project(const stdfs::path& base, std::string_view query, const stdfs::path& start,
                           const ReadGuard& guard) {
  Query q;
  q.lower = utf8::to_lower(query);
  // A line never holds a line feed; a carriage return only inside it, which
  // the block scan cannot tell from the one ending it.
  const bool never = q.lower.find('\n') != std::string::npos;
  q.ascii_scan = q.lower.find('\r') == std::string::npos;

  std::vector<std::string> matches;
  std::vector<std::pair<std::string, int>> skipped;
  std::error_code ec;
  if (!never && stdfs::is_regular_file(start, ec)) {
    // Read at the place the guard gives, like a linked file.
    FileOpener opener{-1, guard};
    FileJob job{start.native(), {}, true, {}, false};
    FileSearcher(q, base, opener).run(job, kSearchMatchLimit);
    matches = std::move(job.lines);
  } else if (!never) {
    auto folder = std::make_shared<platform::DirReader>();
    const auto place = guard.place(start);
    const int err = place ? platform::open_folder_below(place->base, place->relative, *folder) : EACCES;
    if (err == 0) {
      FileOpener opener{folder->handle(), guard};
      Walk walk(start, folder, guard);
      matches = ParallelSearch(walk, q, base, opener).run();
      skipped = walk.skipped();
    }
  }

  std::string out;
  if (matches.empty()) {
    out = "no matches for \"" + std::string(query) + "\"";
  } else {
    for (const auto& line : matches) out += line;
    if (matches.size() >= kSearchMatchLimit) out += "\u2026 [more matches omitted]\n";
    out = protocol::truncate_tool_output(out);
  }
  if (!skipped.empty()) out += skipped_note(skipped, base);
  return out;
}

std::string search_tool(const stdfs::path& root, const JsonValue& input, const ReadScope& scope) {
  const std::string query = string_arg(input, "query");
  if (is_blank(query)) return "error: empty query";
  const std::string repo = string_arg(input, "repo");
  stdfs::path base = root;
  if (!is_blank(repo)) {
    auto found = config::resolve_repo_root(root, repo);
    if (!found) {
      return "error: no repository named \"" + repo +
             "\" in this workspace (use list_repos to see the available repositories)";
    }
    base = join_to_root(root, found->native());
  }
  const std::string path = string_arg(input, "path");
  if (auto clean = check_no_nul(path); !clean) return "error: " + clean.error();
  const stdfs::path start = is_blank(path) ? base : join_to_root(base, path);
  ReadGuard guard(root, scope);
  if (!guard.allows(start)) return "error: " + guard.refusal(start);
  return search_project(base, query, start, guard);
}

}  // namespace orvek::tools
