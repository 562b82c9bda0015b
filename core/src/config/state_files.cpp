#include "config/state_files.hpp"

#include <cerrno>
#include <mutex>
#include <set>
#include <string>

#include "base/fs.hpp"
#include "base/fd_read.hpp"
#include "base/time.hpp"
#include "config/state_dir.hpp"
#include "platform/beneath.hpp"

namespace orvek::config {

namespace stdfs = std::filesystem;

namespace {

stdfs::path below_root(const stdfs::path& name) { return stdfs::path(kStateDirName) / name; }

Status failed(const char* what, const stdfs::path& project_root, const stdfs::path& name, int err) {
  const std::string shown = (project_state_dir(project_root) / name).string();
  if (err == EXDEV) {
    return make_error(std::string(what) + " " + shown +
                      ": the path leads outside the project through a link; Orvek Ziru keeps its state only in a "
                      "folder of the project");
  }
  return make_error(std::string(what) + " " + shown + ": " + fs::os_error_text(err));
}

// Why a record could not be read, in the user's words.
std::string read_problem(int err, std::size_t limit) {
  switch (err) {
    case ELOOP: return "it is a link; links are not followed in the state folder";
    case ENOTDIR: return "a link or file stands on its way; links are not followed in the state folder";
    case EFBIG: return "it is larger than " + std::to_string(limit >> 20) + " MB";
    case EISDIR: return "it is a folder";
    case fs::kNotRegularFile: return "it is not a regular file (a pipe, a device or a socket)";
    default: return fs::os_error_text(err);
  }
}

// Whether what stands under the record's name is plainly not a record, so
// that moving it aside loses nothing a later read could have given. Every
// other failure (out of descriptors or memory, an I/O error, no permission)
// may pass: the record stays where it is.
bool plainly_not_a_record(int err) {
  return err == ELOOP || err == ENOTDIR || err == EISDIR || err == EFBIG || err == fs::kNotRegularFile;
}

// The records whose last read failed for a reason that may pass. What the
// program holds in their place is not what they hold, so nothing is saved
// over them until a read succeeds again.
std::mutex& unread_mutex() {
  static std::mutex m;
  return m;
}
std::set<std::string>& unread_records() {
  static std::set<std::string> s;
  return s;
}
std::string record_key(const stdfs::path& root, const stdfs::path& relative) {
  return (root / relative).lexically_normal().string();
}
void mark_unread(const stdfs::path& root, const stdfs::path& relative, bool unread) {
  std::lock_guard<std::mutex> hold(unread_mutex());
  if (unread)
    unread_records().insert(record_key(root, relative));
  else
    unread_records().erase(record_key(root, relative));
}
bool marked_unread(const stdfs::path& root, const stdfs::path& relative) {
  std::lock_guard<std::mutex> hold(unread_mutex());
  return unread_records().count(record_key(root, relative)) > 0;
}

std::string refusing_save(const stdfs::path& root, const stdfs::path& relative, std::string_view why) {
  return "not saved: " + (root / relative).string() + " " + std::string(why) +
         "; it is kept as it is, and what is shown was not saved over it (open the project again once it reads)";
}

Result<stdfs::path> move_aside_beneath(const stdfs::path& root, const stdfs::path& relative, std::string_view reason) {
  const stdfs::path base = relative.string() + ".unreadable-" + std::to_string(unix_millis_now());
  stdfs::path target = base;
  for (int n = 1;; ++n) {
    const int err = platform::rename_nofollow_beneath(root, relative, target);
    if (err == 0) break;
    if (err == EEXIST && n < 1000) {
      target = base.string() + "-" + std::to_string(n);
      continue;
    }
    return make_error("cannot move " + (root / relative).string() + " aside: " + fs::os_error_text(err));
  }
  fs::note_moved_aside(root / relative, root / target, reason);
  return root / target;
}

// The read both the loads and the guard before a save make. A failure that
// may pass leaves the record in place: `note` tells the user of it.
Result<std::optional<std::string>> read_or_move_aside(const stdfs::path& root, const stdfs::path& relative,
                                                      std::size_t limit, int& err_out) {
  std::string text;
  const int err = platform::read_file_nofollow_beneath(root, relative, limit, text);
  err_out = err;
  if (err == 0) return std::optional<std::string>(std::move(text));
  if (err == ENOENT) return std::optional<std::string>();
  const std::string problem = read_problem(err, limit);
  const std::string shown = (root / relative).string();
  if (!plainly_not_a_record(err)) {
    fs::note_moved_aside(root / relative, {}, problem + "; it was left where it is and will not be saved over");
    return make_error("cannot read " + shown + ": " + problem + "; it was left where it is");
  }
  auto moved = move_aside_beneath(root, relative, problem);
  if (!moved) {
    // Still told: the entry stays, unread, for the user to remove.
    fs::note_moved_aside(root / relative, {}, problem + "; " + moved.error() + ", so it was left unread where it is");
    return make_error("cannot read " + shown + ": " + problem + "; " + moved.error());
  }
  return make_error("cannot read " + shown + ": " + problem + "; kept it as " + moved.value().string());
}

}  // namespace

Result<std::optional<std::string>> read_stored_file_beneath(const stdfs::path& root, const stdfs::path& relative,
                                                            std::size_t limit) {
  int err = 0;
  auto text = read_or_move_aside(root, relative, limit, err);
  // Moved aside or read: what the program holds from now on is the record's.
  mark_unread(root, relative, !text.ok() && !plainly_not_a_record(err));
  return text;
}

Result<std::optional<std::string>> read_state_file(const stdfs::path& project_root, const stdfs::path& name,
                                                   std::size_t limit) {
  if (auto refused = state_dir_refusal(project_root)) return make_error(std::move(*refused));
  return read_stored_file_beneath(project_root, below_root(name), limit);
}

Status guard_record_before_save(const stdfs::path& root, const stdfs::path& relative, std::size_t limit,
                                const std::function<bool(std::string_view)>& readable) {
  if (auto refused = unread_record_refusal(root, relative); !refused) return refused;
  int err = 0;
  auto text = read_or_move_aside(root, relative, limit, err);
  if (!text) {
    // Moved aside: nothing is lost by the write. Left in place: the write would destroy it.
    if (plainly_not_a_record(err)) return {};
    return make_error(refusing_save(root, relative, "cannot be read (" + read_problem(err, limit) + ")"));
  }
  if (!text.value()) return {};
  const std::string& bytes = *text.value();
  if (bytes.find_first_not_of(" \t\r\n") == std::string::npos || readable(bytes)) return {};
  if (auto moved = move_aside_beneath(root, relative, {}); !moved)
    return make_error(refusing_save(root, relative, "does not read as a record and " + moved.error()));
  return {};
}

Status unread_record_refusal(const stdfs::path& root, const stdfs::path& relative) {
  if (marked_unread(root, relative)) return make_error(refusing_save(root, relative, "could not be read before"));
  return {};
}

Status guard_state_file_before_save(const stdfs::path& project_root, const stdfs::path& name, std::size_t limit,
                                    const std::function<bool(std::string_view)>& readable) {
  if (auto refused = state_dir_refusal(project_root)) return make_error(std::move(*refused));
  return guard_record_before_save(project_root, below_root(name), limit, readable);
}

Result<stdfs::path> move_state_file_aside(const stdfs::path& project_root, const stdfs::path& name,
                                          std::string_view reason) {
  return move_aside_beneath(project_root, below_root(name), reason);
}

Result<platform::FileLock> lock_state_file(const stdfs::path& project_root, const stdfs::path& name) {
  return platform::lock_state_file_beneath(project_root, below_root(name));
}

Status write_state_file(const stdfs::path& project_root, const stdfs::path& name, std::string_view data,
                        std::optional<unsigned> mode) {
  if (marked_unread(project_root, below_root(name)))
    return make_error(refusing_save(project_root, below_root(name), "could not be read before"));
  if (const int err = platform::write_file_beneath(project_root, below_root(name), data, platform::LinkAtName::Replace, mode); err != 0)
    return failed("cannot write", project_root, name, err);
  return {};
}

Status append_state_file(const stdfs::path& project_root, const stdfs::path& name, std::string_view data,
                         std::optional<unsigned> mode) {
  const int err = platform::append_file_beneath(project_root, below_root(name), data, mode);
  if (err != 0)
    return failed("cannot append to", project_root, name, err);
  return {};
}

Status remove_state_file(const stdfs::path& project_root, const stdfs::path& name) {
  const int err = platform::remove_beneath(project_root, below_root(name));
  if (err != 0 && err != ENOENT) return failed("cannot delete", project_root, name, err);
  mark_unread(project_root, below_root(name), false);
  return {};
}

}  // namespace orvek::config
