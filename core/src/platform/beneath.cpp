#include "platform/beneath.hpp"

#include "base/fd_read.hpp"
#include "base/fd_write.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace orvek::platform {

namespace stdfs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    if (slash > pos) out.emplace_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return out;
}

std::optional<std::string> read_link_at(int dir, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Where a folder's walk ended: the folder holding the last component, held
// open, and that component's name.
struct Place {
  Fd dir;
  std::string name;
};

// The root as the links in absolute targets may spell it.
struct Root {
  Fd fd;
  std::vector<std::string> spellings;  // each without a trailing "/"
};

// The part of an absolute link target below the root, or nothing when it
// points elsewhere.
std::optional<std::string> below_root(const Root& root, const std::string& target) {
  const std::string normal = stdfs::path(target).lexically_normal().string();
  for (const std::string& r : root.spellings) {
    if (normal == r) return std::string();
    if (normal.size() > r.size() && normal.compare(0, r.size(), r) == 0 && normal[r.size()] == '/')
      return normal.substr(r.size() + 1);
  }
  return std::nullopt;
}

Fd open_dir_at(int dir, const std::string& name) {
  return Fd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The walk component by component: every folder opened without following a
// link, links read and resolved here, ".." never above the root.
int walk(const Root& root, const std::string& relative, bool create, bool follow_last, Place& out) {
  std::vector<Fd> stack;
  stack.emplace_back(::fcntl(root.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!stack.back().ok()) return errno;
  std::deque<std::string> todo;
  for (auto& c : components(relative)) todo.push_back(std::move(c));
  int links = 0;

  // Replaces the components still to walk by the link's target, then the rest.
  auto follow = [&](const std::string& target) -> int {
    if (++links > kMaxLinks) return ELOOP;
    std::string rest = target;
    if (!target.empty() && target.front() == '/') {
      const auto below = below_root(root, target);
      if (!below) return EXDEV;
      rest = *below;
      stack.resize(1);
    }
    const auto parts = components(rest);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_front(*it);
    return 0;
  };

  std::optional<std::string> last;
  while (!todo.empty()) {
    std::string c = std::move(todo.front());
    todo.pop_front();
    if (c == ".") continue;
    if (c == "..") {
      if (stack.size() == 1) return EXDEV;
      stack.pop_back();
      continue;
    }
    const int dir = stack.back().get();
    if (todo.empty()) {
      // The last component: a link is followed (when asked), anything else
      // is the place.
      struct stat st {};
      if (follow_last && ::fstatat(dir, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        const auto target = read_link_at(dir, c);
        if (!target) return errno;
        if (const int err = follow(*target); err != 0) return err;
        if (todo.empty()) return EISDIR;  // a link to the root itself
        continue;
      }
      last = std::move(c);
      break;
    }
    Fd next = open_dir_at(dir, c);
    if (!next.ok() && errno == ENOENT && create) {
      if (::mkdirat(dir, c.c_str(), 0755) != 0 && errno != EEXIST) return errno;
      next = open_dir_at(dir, c);
    }
    if (!next.ok()) {
      const int err = errno;
      if (err == ELOOP || err == ENOTDIR) {
        if (const auto target = read_link_at(dir, c)) {
          if (const int follow_err = follow(*target); follow_err != 0) return follow_err;
          continue;
        }
      }
      return err;
    }
    stack.push_back(std::move(next));
  }
  if (!last) return EISDIR;
  out.dir = std::move(stack.back());
  out.name = std::move(*last);
  return 0;
}

// The kernel's walk for the folder part, when it has openat2 and the path
// needs nothing it refuses (absolute links, missing folders): nothing found
// means the component walk decides.
std::optional<Place> kernel_walk(const Root& root, const std::string& relative, bool follow_last) {
#ifdef SYS_openat2
  const auto parts = components(relative);
  if (parts.empty()) return std::nullopt;
  std::string folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder += (folder.empty() ? "" : "/") + parts[i];
  if (folder.empty()) folder = ".";
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, root.fd.get(), folder.c_str(), &how, sizeof how);
  if (fd < 0) return std::nullopt;
  Place place{Fd(static_cast<int>(fd)), parts.back()};
  // A link as the last component, when it is to be followed, goes to the
  // component walk, which follows it.
  struct stat st {};
  if (place.name == "." || place.name == ".." ||
      (follow_last && ::fstatat(place.dir.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
       S_ISLNK(st.st_mode)))
    return std::nullopt;
  return place;
#else
  (void)root;
  (void)relative;
  (void)follow_last;
  return std::nullopt;
#endif
}

int open_root(const stdfs::path& root_path, Root& root) {
  root.fd = Fd(::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.fd.ok()) return errno;
  root.spellings.push_back(root_path.lexically_normal().string());
  std::error_code ec;
  const stdfs::path canonical = stdfs::canonical(root_path, ec);
  if (!ec) root.spellings.push_back(canonical.string());
  for (auto& s : root.spellings)
    while (s.size() > 1 && s.back() == '/') s.pop_back();
  return 0;
}

int place_of(const stdfs::path& root_path, const stdfs::path& relative, bool create, Place& place,
             bool follow_last = true) {
  if (relative.is_absolute()) return EXDEV;
  Root root;
  if (const int err = open_root(root_path, root); err != 0) return err;
  const std::string rel = relative.string();
  if (auto found = kernel_walk(root, rel, follow_last)) {
    place = std::move(*found);
    return 0;
  }
  return walk(root, rel, create, follow_last, place);
}

}  // namespace

int write_file_beneath(const stdfs::path& root, const stdfs::path& relative, std::string_view data) {
  Place place;
  if (const int err = place_of(root, relative, true, place); err != 0) return err;
  const int dir = place.dir.get();
  mode_t bits = 0644;
  bool keep_bits = false;
  struct stat existing {};
  if (::fstatat(dir, place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    bits = existing.st_mode & 07777;
    keep_bits = true;
  }
  static std::atomic<unsigned> counter{0};
  const std::string tmp = place.name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  Fd out(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits));
  if (!out.ok()) return errno;
  if (keep_bits) ::fchmod(out.get(), bits);
  int err = fs::write_all_errno(out.get(), data);
  if (err == 0 && ::fsync(out.get()) != 0) err = errno;
  out.reset();
  if (err == 0 && ::renameat(dir, tmp.c_str(), dir, place.name.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return err;
  }
  ::fsync(dir);
  return 0;
}

int move_new_file_beneath(const stdfs::path& root, const stdfs::path& relative, const stdfs::path& from) {
  Place place;
  if (const int err = place_of(root, relative, true, place, false); err != 0) return err;
  if (place.name == "." || place.name == "..") return EISDIR;
  const int dir = place.dir.get();
  if (::renameat2(AT_FDCWD, from.c_str(), dir, place.name.c_str(), RENAME_NOREPLACE) == 0) {
    ::fsync(dir);
    return 0;
  }
  // Another file system, or one without the no-replace flag: the bytes are
  // copied into a new file there, which a hard link then names. A link
  // never replaces an entry, so whatever took the name meanwhile stays.
  if (errno != EXDEV && errno != EINVAL && errno != ENOSYS) return errno;
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in.ok()) return errno;
  std::string data;
  if (const int err = fs::read_regular_to_end(in.get(), data); err != 0) return err;
  static std::atomic<unsigned> counter{0};
  const std::string tmp = "." + place.name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  Fd out(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.ok()) return errno;
  int err = fs::write_all_errno(out.get(), data);
  if (err == 0 && ::fsync(out.get()) != 0) err = errno;
  out.reset();
  if (err == 0 && ::linkat(dir, tmp.c_str(), dir, place.name.c_str(), 0) != 0) err = errno;
  ::unlinkat(dir, tmp.c_str(), 0);
  if (err != 0) return err;
  ::fsync(dir);
  ::unlink(from.c_str());
  return 0;
}

int read_file_beneath(const stdfs::path& root, const stdfs::path& relative, std::string& out) {
  Place place;
  if (const int err = place_of(root, relative, false, place); err != 0) return err;
  Fd in(::openat(place.dir.get(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in.ok()) return errno == ENXIO ? fs::kNotRegularFile : errno;  // a socket
  return fs::read_regular_to_end(in.get(), out);
}

}  // namespace orvek::platform
