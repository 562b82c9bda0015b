#include "config/state_files.hpp"

#include <cerrno>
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
    default: return fs::os_error_text(err);
  }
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

}  // namespace

Result<std::optional<std::string>> read_stored_file_beneath(const stdfs::path& root, const stdfs::path& relative,
                                                            std::size_t limit) {
  std::string text;
  const int err = platform::read_file_nofollow_beneath(root, relative, limit, text);
  if (err == 0) return std::optional<std::string>(std::move(text));
  if (err == ENOENT) return std::optional<std::string>();
  const std::string problem = read_problem(err, limit);
  const std::string shown = (root / relative).string();
  auto moved = move_aside_beneath(root, relative, problem);
  if (!moved) {
    // Still told: the entry stays, unread, for the user to remove.
    fs::note_moved_aside(root / relative, {}, problem + "; " + moved.error() + ", so it was left unread where it is");
    return make_error("cannot read " + shown + ": " + problem + "; " + moved.error());
  }
  return make_error("cannot read " + shown + ": " + problem + "; kept it as " + moved.value().string());
}

Result<std::optional<std::string>> read_state_file(const stdfs::path& project_root, const stdfs::path& name,
                                                   std::size_t limit) {
  if (auto refused = state_dir_refusal(project_root)) return make_error(std::move(*refused));
  return read_stored_file_beneath(project_root, below_root(name), limit);
}

void move_aside_if_unreadable_beneath(const stdfs::path& root, const stdfs::path& relative, std::size_t limit,
                                      const std::function<bool(std::string_view)>& readable) {
  auto text = read_stored_file_beneath(root, relative, limit);
  // Unreadable ones are moved aside by the read itself.
  if (!text || !text.value()) return;
  const std::string& bytes = *text.value();
  if (bytes.find_first_not_of(" \t\r\n") == std::string::npos || readable(bytes)) return;
  // Best effort: if the move fails the save goes on, as it would without this guard.
  (void)move_aside_beneath(root, relative, {});
}

void move_state_file_aside_if_unreadable(const stdfs::path& project_root, const stdfs::path& name, std::size_t limit,
                                         const std::function<bool(std::string_view)>& readable) {
  if (state_dir_refusal(project_root)) return;
  move_aside_if_unreadable_beneath(project_root, below_root(name), limit, readable);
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
  return {};
}

}  // namespace orvek::config
