/*
 * Takes flock locks and ties each to a descriptor that a FileLock owns. Both ways of opening, by
 * plain path or beneath a root, become an Opener, so the single try and the polling wait are
 * written once for both. The public functions wrap the locked descriptor they get back, and the
 * state file functions add the lock name and a fixed wait. No lock file is deleted here: a holder
 * of the old file and a newcomer on its replacement would not see each other's lock.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "base/fs.hpp"
#include "platform/beneath.hpp"

namespace orvek::platform {

namespace {

constexpr std::chrono::seconds kStateFileWait{10};

Result<int> open_lock_file(const std::filesystem::path& lock_path) {
  // O_NOFOLLOW refuses a link only as the last part of the path; links among the folders before it
  // are followed. O_CLOEXEC keeps a program we start from inheriting the descriptor and with it
  // the lock.
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A folder is locked itself.
  if (fd < 0 && errno == EISDIR) fd = ::open(lock_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return make_error("cannot open the lock " + lock_path.string() + ": " + std::strerror(errno));
  return fd;
}

int operation(FileLock::Kind kind) { return kind == FileLock::Kind::Shared ? LOCK_SH : LOCK_EX; }

using Opener = std::function<Result<int>()>;

// One try: the open file locked, none when someone else holds it, or the error.
Result<std::optional<int>> try_lock(const Opener& open, const std::string& shown, FileLock::Kind kind) {
  // Opened anew on each try, so two threads get separate open files and their locks conflict as
  // those of two processes do.
  auto fd = open();
  if (!fd) return std::move(fd).take_error();
  for (;;) {
    if (::flock(fd.value(), operation(kind) | LOCK_NB) == 0) return std::optional<int>(fd.value());
    // Saved at once, since the close below may overwrite errno.
    const int err = errno;
    if (err == EINTR) continue;
    ::close(fd.value());
    if (err == EWOULDBLOCK) return std::optional<int>();
    return make_error("cannot lock " + shown + ": " + std::strerror(err));
  }
}

Result<int> wait_for_lock(const Opener& open, const std::string& shown, std::chrono::milliseconds wait,
                          FileLock::Kind kind) {
  // Polled rather than blocking, so the wait has a deadline.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Doubles up to a cap: 1, 2, 4, 8, 16, 32, then 50 ms each time.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    auto lock = try_lock(open, shown, kind);
    if (!lock) return std::move(lock).take_error();
    if (lock.value()) return *lock.value();
    // Checked only after a failed try, so a wait of zero still tries once. The last sleep may
    // overrun the deadline by up to 50 ms, and one more try follows it.
    if (std::chrono::steady_clock::now() >= deadline)
      return make_error("another session kept " + shown + " locked for too long");
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

Opener by_path(const std::filesystem::path& lock_path) {
  // Captured by copy, so the opener does not depend on the caller's path staying alive.
  return [lock_path] { return open_lock_file(lock_path); };
}

Opener beneath(const std::filesystem::path& root, const std::filesystem::path& relative) {
  return [root, relative]() -> Result<int> {
    int fd = -1;
    if (const int err = open_lock_nofollow_beneath(root, relative, fd); err != 0) {
      const std::string why = err == ELOOP || err == ENOTDIR ? "a link stands on the way; no link is followed there"
                                                             : fs::os_error_text(err);
      return make_error("cannot open the lock " + (root / relative).string() + ": " + why);
    }
    return fd;
  };
}

}  // namespace

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& lock_path, Kind kind) {
  auto fd = try_lock(by_path(lock_path), lock_path.string(), kind);
  if (!fd) return std::move(fd).take_error();
  if (!fd.value()) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(*fd.value()));
}

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_path, std::chrono::milliseconds wait,
                                   Kind kind) {
  auto fd = wait_for_lock(by_path(lock_path), lock_path.string(), wait, kind);
  if (!fd) return std::move(fd).take_error();
  return FileLock(fd.value());
}

Result<std::optional<FileLock>> FileLock::try_acquire_beneath(const std::filesystem::path& root,
                                                              const std::filesystem::path& relative, Kind kind) {
  auto fd = try_lock(beneath(root, relative), (root / relative).string(), kind);
  if (!fd) return std::move(fd).take_error();
  if (!fd.value()) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(*fd.value()));
}

Result<FileLock> FileLock::acquire_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                                           std::chrono::milliseconds wait, Kind kind) {
  auto fd = wait_for_lock(beneath(root, relative), (root / relative).string(), wait, kind);
  if (!fd) return std::move(fd).take_error();
  return FileLock(fd.value());
}

// The source is left at -1, so its destructor closes nothing and the lock lives on in the new
// object.
FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  // Without this test, assigning a lock to itself would close its descriptor and lose the lock.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  // Closing the only descriptor of the open file releases its lock.
  if (fd_ >= 0) ::close(fd_);
}

bool FileLock::change_to(Kind kind) {
  // A moved-from lock has nothing to change.
  if (fd_ < 0) return false;
  for (;;) {
    if (::flock(fd_, operation(kind) | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

std::filesystem::path lock_path_for(const std::filesystem::path& path) {
  std::filesystem::path out = path;
  // Appends to the text without a separator: "a/state" becomes "a/state.lock", where /= would give
  // "a/state/.lock".
  out += ".lock";
  return out;
}

Result<FileLock> lock_state_file(const std::filesystem::path& path) {
  // The lock sits on a neighbour file, so it still guards the path when the state file itself is
  // replaced by a rename.
  return FileLock::acquire(lock_path_for(path), kStateFileWait);
}

Result<FileLock> lock_state_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative) {
  return FileLock::acquire_beneath(root, lock_path_for(relative), kStateFileWait);
}

}  // namespace orvek::platform
