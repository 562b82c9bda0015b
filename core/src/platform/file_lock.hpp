#pragma once
// Advisory locks between processes (and between threads, each taking its own
// lock) on a lock file: the read-modify-write of a shared state file, and a
// session's presence in a folder. The lock goes with the process, so a killed
// session never leaves a folder locked.
#include <chrono>
#include <filesystem>
#include <optional>

#include "base/result.hpp"

namespace orvek::platform {

class FileLock {
 public:
  enum class Kind { Exclusive, Shared };

  // Waits up to `wait` for the lock on `lock_path`, creating the file (0600)
  // when missing; the error names the file when the wait ran out. An
  // existing folder at `lock_path` is itself locked.
  static Result<FileLock> acquire(const std::filesystem::path& lock_path, std::chrono::milliseconds wait,
                                  Kind kind = Kind::Exclusive);
  // Takes the lock only if no one holds a conflicting one; none when taken.
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& lock_path,
                                                     Kind kind = Kind::Exclusive);
  // The same for the lock file `relative` beneath `root`, opened without
  // following a link on the way or as the file (see
  // open_lock_nofollow_beneath): for the locks in a project's state folder,
  // which a repository can replace by links.
  static Result<FileLock> acquire_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                                          std::chrono::milliseconds wait, Kind kind = Kind::Exclusive);
  static Result<std::optional<FileLock>> try_acquire_beneath(const std::filesystem::path& root,
                                                             const std::filesystem::path& relative,
                                                             Kind kind = Kind::Exclusive);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Turns the held lock into the other kind without waiting; false when
  // someone else's lock is in the way (the lock held is then unchanged).
  bool change_to(Kind kind);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The lock file that guards the state file at `path`: "<path>.lock".
std::filesystem::path lock_path_for(const std::filesystem::path& path);

// Holds the lock guarding `path` for a read-modify-write, waiting up to ten
// seconds for another session to finish its own.
Result<FileLock> lock_state_file(const std::filesystem::path& path);
// The same for the state file `relative` beneath `root`, its lock file
// opened without following a link.
Result<FileLock> lock_state_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative);

}  // namespace orvek::platform
