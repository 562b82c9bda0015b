#include "platform/beneath.hpp"

#include "base/fd_read.hpp"
#include "base/fd_write.hpp"
#include "base/read_fault.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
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


// A name for a work file beside `name`, never one in use by another writer.
std::string work_name(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The path spelled as the root itself ("", ".", "./").
bool names_root(const stdfs::path& relative) {
  for (const auto& c : components(relative.string()))
    if (c != ".") return false;
  return true;
}

// Gives the finished work file `tmp` the name `name` in `dir`, never
// replacing an entry that has it meanwhile (EEXIST).
int name_new_entry(int dir, const std::string& tmp, const std::string& name) {
  if (::renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace flag: a hard link never replaces
  // an entry either.
  if (::linkat(dir, tmp.c_str(), dir, name.c_str(), 0) != 0) return errno;
  ::unlinkat(dir, tmp.c_str(), 0);
  return 0;
}

// Removes everything inside the open folder `dir`, links as links.
int empty_folder(int dir) {
  DirReader reader = DirReader::adopt(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (reader.handle() < 0) return errno;
  // Names first, then removals: a folder changed while it is read may
  // skip or repeat entries.
  std::vector<std::pair<std::string, bool>> entries;
  int err = 0;
  while (auto entry = reader.next(err)) entries.emplace_back(std::string(entry->name), entry->kind == EntryKind::Directory);
  if (err != 0) return err;
  for (const auto& [name, is_dir] : entries) {
    if (is_dir) {
      Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.ok()) {
        if (const int sub_err = empty_folder(sub.get()); sub_err != 0) return sub_err;
        sub.reset();
        if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
        continue;
      }
      if (errno == ENOENT) continue;
      // Replaced by a link or a file since the listing: removed as it is now.
      if (errno != ELOOP && errno != ENOTDIR) return errno;
    }
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
      if (errno != EISDIR) return errno;
      // A folder put there since the listing.
      Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub.ok()) return errno;
      if (const int sub_err = empty_folder(sub.get()); sub_err != 0) return sub_err;
      sub.reset();
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
    }
  }
  return 0;
}

// Copies [from, to) of `in` to the same offsets of `out`, in the kernel
// where it can.
int copy_range(int in, int out, off_t from, off_t to) {
  bool kernel = true;
  std::string block;
  while (from < to) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(to - from, off_t{1} << 30));
    if (kernel) {
      loff_t in_at = from, out_at = from;
      const ssize_t n = ::copy_file_range(in, &in_at, out, &out_at, want, 0);
      if (n > 0) {
        from += n;
        continue;
      }
      if (n == 0) return 0;  // the file got shorter meanwhile
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
        return errno;
      kernel = false;
    }
    if (block.empty()) block.resize(1 << 16);
    const ssize_t n = ::pread(in, block.data(), std::min(want, block.size()), from);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(n)) {
      const ssize_t w = ::pwrite(out, block.data() + done, static_cast<std::size_t>(n) - done,
                                 from + static_cast<off_t>(done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      if (w == 0) return EIO;
      done += static_cast<std::size_t>(w);
    }
    from += n;
  }
  return 0;
}

// Copies the data of `in` (`size` bytes) to the empty file `out`, leaving
// its holes as holes.
int copy_keeping_holes(int in, int out, off_t size) {
  off_t at = 0;
  while (at < size) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    off_t hole = size;
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      if (errno != EINVAL && errno != EOPNOTSUPP) return errno;
      data = at;  // no way to find holes here: all of it is data
    } else {
      hole = ::lseek(in, data, SEEK_HOLE);
      if (hole < 0 || hole > size) hole = size;
    }
    if (data >= size) break;
    if (const int err = copy_range(in, out, data, hole); err != 0) return err;
    at = hole;
  }
  return ::ftruncate(out, size) == 0 ? 0 : errno;
}

}  // namespace

int write_file_beneath(const stdfs::path& root, const stdfs::path& relative, std::string_view data,
                       LinkAtName at_name, std::optional<unsigned> mode) {
  BeneathWriter writer;
  if (const int err = open_writer_beneath(root, relative, writer, at_name, mode); err != 0) return err;
  if (const int err = writer.write(data); err != 0) return err;
  return writer.commit();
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

int open_file_beneath(const stdfs::path& root, const stdfs::path& relative, FileStream& out) {
  Place place;
  if (const int err = place_of(root, relative, false, place); err != 0) return err;
  const int fd = ::openat(place.dir.get(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENXIO ? fs::kNotRegularFile : errno;  // a socket
  return out.adopt(fd);
}

int read_file_beneath(const stdfs::path& root, const stdfs::path& relative, std::string& out, std::uint64_t max_bytes) {
  out.clear();
  FileStream file;
  if (const int err = open_file_beneath(root, relative, file); err != 0) return err;
  switch (read_file_up_to(file, max_bytes, out)) {
    case LimitedRead::Read: return 0;
    case LimitedRead::TooLarge: return EFBIG;
    case LimitedRead::Failed: break;
  }
  return EIO;
}

namespace {

// `relative` below the open folder `dir` opened with `flags`, no link
// followed anywhere on the way.
int open_no_links(int dir, std::string_view relative, int flags, int& out) {
  const std::string rel = relative.empty() ? std::string(".") : std::string(relative);
  if (!rel.empty() && rel.front() == '/') return EXDEV;
#ifdef SYS_openat2
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long opened = ::syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how);
  if (opened >= 0) {
    out = static_cast<int>(opened);
    return 0;
  }
  // Without the kernel's walk (an old kernel, a sandbox that refuses the
  // call) the path is walked here, one component at a time.
  if (errno != ENOSYS && errno != EPERM) return errno;
#endif
  const auto parts = components(rel);
  Fd held(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!held.ok()) return errno;
  std::size_t last = parts.size();
  while (last > 0 && parts[last - 1] == ".") --last;
  for (std::size_t i = 0; i < last; ++i) {
    if (parts[i] == "..") return EXDEV;
    if (parts[i] == ".") continue;
    if (i + 1 == last) {
      const int fd = ::openat(held.get(), parts[i].c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return errno;
      out = fd;
      return 0;
    }
    Fd next = open_dir_at(held.get(), parts[i]);
    if (!next.ok()) return errno;
    held = std::move(next);
  }
  // The folder itself.
  const int fd = ::openat(held.get(), ".", flags | O_CLOEXEC);
  if (fd < 0) return errno;
  out = fd;
  return 0;
}

}  // namespace

int open_file_below(int folder, std::string_view relative, FileStream& out) {
  int fd = -1;
  if (const int err = open_no_links(folder, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, fd); err != 0)
    return err == ENXIO ? fs::kNotRegularFile : err;  // a socket
  return out.adopt(fd);
}

int open_file_below(const stdfs::path& base, const stdfs::path& relative, FileStream& out) {
  const Fd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return errno;
  return open_file_below(dir.get(), relative.native(), out);
}

int open_folder_below(int folder, std::string_view relative, DirReader& out) {
  int fd = -1;
  if (const int err = open_no_links(folder, relative, O_RDONLY | O_DIRECTORY, fd); err != 0) return err;
  out = DirReader::adopt(fd);
  return 0;
}

int open_folder_below(const stdfs::path& base, const stdfs::path& relative, DirReader& out) {
  const Fd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return errno;
  return open_folder_below(dir.get(), relative.native(), out);
}

int read_file_beneath(const stdfs::path& root, const stdfs::path& relative, std::string& out) {
  Place place;
  if (const int err = place_of(root, relative, false, place); err != 0) return err;
  Fd in(::openat(place.dir.get(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in.ok()) return errno == ENXIO ? fs::kNotRegularFile : errno;  // a socket
  return fs::read_regular_to_end(in.get(), out);
}

std::optional<stdfs::path> relative_beneath(const stdfs::path& root, const stdfs::path& path) {
  const stdfs::path rel = path.lexically_normal().lexically_relative(root.lexically_normal());
  if (rel.empty() || names_root(rel)) return std::nullopt;
  if (*rel.begin() == "..") return std::nullopt;
  return rel;
}

int status_beneath(const stdfs::path& root, const stdfs::path& relative, struct stat& out) {
  if (names_root(relative)) return ::stat(root.c_str(), &out) == 0 ? 0 : errno;
  Place place;
  if (const int err = place_of(root, relative, false, place, false); err != 0) return err;
  return ::fstatat(place.dir.get(), place.name.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int kind_beneath(const stdfs::path& root, const stdfs::path& relative, EntryKind& out) {
  struct stat st {};
  if (const int err = status_beneath(root, relative, st); err != 0) return err;
  out = S_ISDIR(st.st_mode) ? EntryKind::Directory
        : S_ISLNK(st.st_mode) ? EntryKind::Symlink
        : S_ISREG(st.st_mode) ? EntryKind::File
                              : EntryKind::Other;
  return 0;
}

int create_folders_beneath(const stdfs::path& root, const stdfs::path& relative) {
  if (names_root(relative)) return 0;
  Place place;
  if (const int err = place_of(root, relative, true, place); err != 0) return err;
  if (::mkdirat(place.dir.get(), place.name.c_str(), 0777) == 0) return 0;
  if (errno != EEXIST) return errno;
  struct stat st {};
  if (::fstatat(place.dir.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int create_new_folder_beneath(const stdfs::path& root, const stdfs::path& relative) {
  Place place;
  if (const int err = place_of(root, relative, true, place, false); err != 0) return err;
  return ::mkdirat(place.dir.get(), place.name.c_str(), 0777) == 0 ? 0 : errno;
}

int create_new_file_beneath(const stdfs::path& root, const stdfs::path& relative, unsigned mode) {
  Place place;
  if (const int err = place_of(root, relative, true, place, false); err != 0) return err;
  const Fd made(::openat(place.dir.get(), place.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode)));
  return made.ok() ? 0 : errno;
}

int create_link_beneath(const stdfs::path& root, const stdfs::path& relative, const stdfs::path& target) {
  Place place;
  if (const int err = place_of(root, relative, true, place, false); err != 0) return err;
  return ::symlinkat(target.c_str(), place.dir.get(), place.name.c_str()) == 0 ? 0 : errno;
}

int read_link_beneath(const stdfs::path& root, const stdfs::path& relative, std::string& out) {
  Place place;
  if (const int err = place_of(root, relative, false, place, false); err != 0) return err;
  auto target = read_link_at(place.dir.get(), place.name);
  if (!target) return errno;
  out = std::move(*target);
  return 0;
}

int remove_beneath(const stdfs::path& root, const stdfs::path& relative) {
  if (names_root(relative)) return EBUSY;
  Place place;
  if (const int err = place_of(root, relative, false, place, false); err != 0) return err;
  const int dir = place.dir.get();
  const char* name = place.name.c_str();
  if (::unlinkat(dir, name, 0) == 0) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  Fd folder(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.ok()) return errno;
  if (const int err = empty_folder(folder.get()); err != 0) return err;
  folder.reset();
  return ::unlinkat(dir, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

int rename_beneath(const stdfs::path& root, const stdfs::path& from, const stdfs::path& to, bool replace) {
  if (names_root(from) || names_root(to)) return EBUSY;
  Place source, target;
  if (const int err = place_of(root, from, false, source, false); err != 0) return err;
  if (const int err = place_of(root, to, false, target, false); err != 0) return err;
  const int from_dir = source.dir.get(), to_dir = target.dir.get();
  const char* from_name = source.name.c_str();
  const char* to_name = target.name.c_str();
  if (replace) return ::renameat(from_dir, from_name, to_dir, to_name) == 0 ? 0 : errno;
  if (::renameat2(from_dir, from_name, to_dir, to_name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace flag: check, then rename, which
  // leaves only a narrow window instead of an unconditional overwrite.
  struct stat st {};
  if (::fstatat(to_dir, to_name, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(from_dir, from_name, to_dir, to_name) == 0 ? 0 : errno;
}

int append_file_beneath(const stdfs::path& root, const stdfs::path& relative, std::string_view data,
                        std::optional<unsigned> mode) {
  Place place;
  if (const int err = place_of(root, relative, true, place, false); err != 0) return err;
  // Not blocking: a pipe without a reader fails at once (ENXIO) instead of
  // waiting for one.
  const Fd out(::openat(place.dir.get(), place.name.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                        static_cast<mode_t>(mode.value_or(0644))));
  if (!out.ok()) return errno == ENXIO ? fs::kNotRegularFile : errno;
  struct stat st {};
  if (::fstat(out.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return fs::kNotRegularFile;
  // Narrowed before the new bytes go in, so they are never readable wider.
  if (mode && (st.st_mode & 07777) != *mode && ::fchmod(out.get(), static_cast<mode_t>(*mode)) != 0) return errno;
  return fs::write_all_errno(out.get(), data);
}

BeneathWriter::BeneathWriter(BeneathWriter&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      tmp_(std::move(other.tmp_)) {}

BeneathWriter& BeneathWriter::operator=(BeneathWriter&& other) noexcept {
  if (this != &other) {
    discard();
    dir_ = std::exchange(other.dir_, -1);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    tmp_ = std::move(other.tmp_);
  }
  return *this;
}

BeneathWriter::~BeneathWriter() { discard(); }

int BeneathWriter::write(std::string_view data) {
  if (fd_ < 0) return EBADF;
  return fs::write_all_errno(fd_, data);
}

int BeneathWriter::commit() {
  if (fd_ < 0 || dir_ < 0) return EBADF;
  int err = ::fsync(fd_) == 0 ? 0 : errno;
  if (::close(std::exchange(fd_, -1)) != 0 && err == 0) err = errno;
  if (err == 0 && ::renameat(dir_, tmp_.c_str(), dir_, name_.c_str()) != 0) err = errno;
  if (err != 0) {
    discard();
    return err;
  }
  ::fsync(dir_);
  ::close(std::exchange(dir_, -1));
  tmp_.clear();
  return 0;
}

void BeneathWriter::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (dir_ >= 0) {
    if (!tmp_.empty()) ::unlinkat(dir_, tmp_.c_str(), 0);
    ::close(std::exchange(dir_, -1));
  }
  tmp_.clear();
}

int open_writer_beneath(const stdfs::path& root, const stdfs::path& relative, BeneathWriter& out,
                        LinkAtName at_name, std::optional<unsigned> mode) {
  out.discard();
  Place place;
  if (const int err = place_of(root, relative, true, place, at_name == LinkAtName::Follow); err != 0) return err;
  if (place.name == "." || place.name == "..") return EISDIR;
  const int dir = place.dir.get();
  mode_t bits = 0644;
  bool exact_bits = false;
  struct stat existing {};
  if (::fstatat(dir, place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    // A link about to be replaced has no bits worth keeping.
    if (!S_ISLNK(existing.st_mode)) {
      bits = existing.st_mode & 07777;
      exact_bits = true;
    }
  }
  if (mode) {
    bits = static_cast<mode_t>(*mode);
    exact_bits = true;
  }
  std::string tmp = work_name(place.name);
  Fd file(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits));
  if (!file.ok()) return errno;
  // The umask may have narrowed what the file is to have. Bits asked for
  // must hold (a secret never lands readable wider); kept ones are a courtesy.
  if (exact_bits && ::fchmod(file.get(), bits) != 0 && mode) {
    const int err = errno;
    file.reset();
    ::unlinkat(dir, tmp.c_str(), 0);
    return err;
  }
  out.dir_ = place.dir.release();
  out.fd_ = file.release();
  out.name_ = std::move(place.name);
  out.tmp_ = std::move(tmp);
  return 0;
}

int open_folder_beneath(const stdfs::path& root, const stdfs::path& relative, DirReader& out) {
  if (names_root(relative)) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    out = DirReader::adopt(fd);
    return 0;
  }
  Place place;
  if (const int err = place_of(root, relative, false, place, false); err != 0) return err;
  const int fd = ::openat(place.dir.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? ENOTDIR : errno;
  out = DirReader::adopt(fd);
  return 0;
}

int open_linked_folder_beneath(const stdfs::path& root, const stdfs::path& relative, DirReader& out) {
  if (names_root(relative)) return open_folder_beneath(root, relative, out);
  Place place;
  const int err = place_of(root, relative, false, place, true);
  if (err == EISDIR) return open_folder_beneath(root, "", out);  // the links end at the root itself
  if (err != 0) return err;
  // Resolved just now: a link met here was swapped in since, and is not followed.
  const int fd = ::openat(place.dir.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? ENOTDIR : errno;
  out = DirReader::adopt(fd);
  return 0;
}

int linked_folder_beneath(const stdfs::path& root, const stdfs::path& relative, stdfs::path& real) {
  DirReader folder;
  if (const int err = open_linked_folder_beneath(root, relative, folder); err != 0) return err;
  // The name the kernel knows the open folder by, which the walk above has
  // already held beneath the root.
  const auto name = read_link_at(AT_FDCWD, "/proc/self/fd/" + std::to_string(folder.handle()));
  if (!name) return errno;
  std::error_code ec;
  const stdfs::path canonical_root = stdfs::canonical(root, ec);
  if (ec) return ec.value();
  const stdfs::path found(*name);
  if (found == canonical_root) {
    real.clear();
    return 0;
  }
  const stdfs::path below = found.lexically_relative(canonical_root);
  if (below.empty() || *below.begin() == "..") return EXDEV;  // moved out since
  real = below;
  return 0;
}

namespace {

// The source of a copy, open, and what it is.
int open_copy_source(const stdfs::path& root, const stdfs::path& relative, Fd& in, struct stat& st, Place& place,
                     bool follow_link) {
  if (const int err = place_of(root, relative, false, place, follow_link); err != 0) return err;
  in = Fd(::openat(place.dir.get(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in.ok()) return errno == ENXIO ? fs::kNotRegularFile : errno;  // ENXIO: a socket
  if (::fstat(in.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return fs::kNotRegularFile;
  return 0;
}

int free_bytes_at(int dir, std::uint64_t& out) {
  struct statvfs vfs {};
  if (::fstatvfs(dir, &vfs) != 0) return errno;
  out = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return 0;
}

// What a copy that keeps holes takes: the blocks the file has.
std::uint64_t data_bytes_of(const struct stat& st) {
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_blocks) * 512, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace

int copy_cost_beneath(const stdfs::path& root, const stdfs::path& relative, std::uint64_t& data_bytes,
                      std::uint64_t& free_bytes, bool follow_link) {
  Fd in;
  struct stat st {};
  Place place;
  if (const int err = open_copy_source(root, relative, in, st, place, follow_link); err != 0) return err;
  data_bytes = data_bytes_of(st);
  return free_bytes_at(place.dir.get(), free_bytes);
}

int copy_file_beneath(const stdfs::path& root, const stdfs::path& from, const stdfs::path& to, bool follow_link) {
  Fd in;
  struct stat st {};
  Place source;
  if (const int err = open_copy_source(root, from, in, st, source, follow_link); err != 0) return err;
  Place target;
  if (const int err = place_of(root, to, true, target, false); err != 0) return err;
  const int dir = target.dir.get();
  struct stat taken {};
  if (::fstatat(dir, target.name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  std::uint64_t free_bytes = 0;
  if (const int err = free_bytes_at(dir, free_bytes); err != 0) return err;
  if (data_bytes_of(st) > free_bytes) return ENOSPC;
  const std::string tmp = work_name(target.name);
  Fd out(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) return errno;
  int err = copy_keeping_holes(in.get(), out.get(), st.st_size);
  if (err == 0 && ::fchmod(out.get(), st.st_mode & 07777) != 0) err = errno;
  if (err == 0 && ::fsync(out.get()) != 0) err = errno;
  out.reset();
  if (err == 0) err = name_new_entry(dir, tmp, target.name);
  if (err != 0) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return err;
  }
  ::fsync(dir);
  return 0;
}

namespace {

// The folder holding the last component of `relative`, every folder on the
// way opened without following a link; `create` makes the missing ones.
int nofollow_place(const stdfs::path& root_path, const stdfs::path& relative, bool create, Place& out) {
  if (relative.is_absolute()) return EXDEV;
  std::vector<std::string> parts = components(relative.string());
  std::erase(parts, ".");
  if (parts.empty()) return EISDIR;
  for (const auto& c : parts)
    if (c == "..") return EXDEV;
  Fd dir(::open(root_path.empty() ? "." : root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return errno;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next = open_dir_at(dir.get(), parts[i]);
    if (!next.ok() && errno == ENOENT && create) {
      if (::mkdirat(dir.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) return errno;
      next = open_dir_at(dir.get(), parts[i]);
    }
    if (!next.ok()) return errno;
    dir = std::move(next);
  }
  out.dir = std::move(dir);
  out.name = parts.back();
  return 0;
}

}  // namespace

int open_nofollow_beneath(const stdfs::path& root, const stdfs::path& relative, int flags, unsigned mode, int& fd) {
  Place place;
  if (const int err = nofollow_place(root, relative, false, place); err != 0) return err;
  fd = ::openat(place.dir.get(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  return fd >= 0 ? 0 : errno;
}

namespace {

// A regular file opened for reading beneath `root`, no link followed on the
// way or as the file; not blocking, so a pipe under the name fails at once.
int open_regular_nofollow(const stdfs::path& root, const stdfs::path& relative, Fd& in, struct stat& st) {
  int raw = -1;
  if (const int err = open_nofollow_beneath(root, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, raw); err != 0)
    return err == ENXIO ? fs::kNotRegularFile : err;  // ENXIO: a socket
  in = Fd(raw);
  if (::fstat(in.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return fs::kNotRegularFile;
  return 0;
}

}  // namespace

int read_file_nofollow_beneath(const stdfs::path& root, const stdfs::path& relative, std::size_t limit,
                               std::string& out) {
  out.clear();
  Fd in;
  struct stat st {};
  if (const int err = open_regular_nofollow(root, relative, in, st); err != 0) return err;
  if (const int err = fs::injected_read_error(); err != 0) return err;
  if (static_cast<std::uint64_t>(st.st_size) > limit) return EFBIG;
  // Read no further than the limit, also when the file grows meanwhile.
  out.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), limit) + 1);
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::read(in.get(), out.data() + filled, out.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      out.clear();
      return err;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    if (filled == out.size() && filled <= limit) out.resize(std::min(limit + 1, out.size() * 2));
  }
  if (filled > limit) {
    out.clear();
    return EFBIG;
  }
  out.resize(filled);
  return 0;
}

int create_folders_nofollow_beneath(const stdfs::path& root, const stdfs::path& relative,
                                    std::optional<unsigned> mode) {
  Place place;
  if (const int err = nofollow_place(root, relative, true, place); err != 0) return err == ELOOP ? ENOTDIR : err;
  if (::mkdirat(place.dir.get(), place.name.c_str(), static_cast<mode_t>(mode.value_or(0777))) != 0 && errno != EEXIST)
    return errno;
  const Fd made = open_dir_at(place.dir.get(), place.name);
  if (!made.ok()) return errno == ELOOP ? ENOTDIR : errno;
  // Set on the folder held open, never through a name a link could take.
  if (mode && ::fchmod(made.get(), static_cast<mode_t>(*mode)) != 0) return errno;
  return 0;
}

int open_lock_nofollow_beneath(const stdfs::path& root, const stdfs::path& relative, int& fd) {
  // Not blocking: a pipe under the name fails at once instead of waiting.
  int err = open_nofollow_beneath(root, relative, O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY, 0600, fd);
  // A folder is locked itself.
  if (err == EISDIR) err = open_nofollow_beneath(root, relative, O_RDONLY | O_DIRECTORY, 0, fd);
  if (err != 0) return err == ENXIO ? fs::kNotRegularFile : err;
  Fd opened(std::exchange(fd, -1));
  struct stat st {};
  if (::fstat(opened.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return fs::kNotRegularFile;
  fd = opened.release();
  return 0;
}

int rename_nofollow_beneath(const stdfs::path& root, const stdfs::path& from, const stdfs::path& to) {
  Place source, target;
  if (const int err = nofollow_place(root, from, false, source); err != 0) return err;
  if (const int err = nofollow_place(root, to, false, target); err != 0) return err;
  const int from_dir = source.dir.get(), to_dir = target.dir.get();
  if (::renameat2(from_dir, source.name.c_str(), to_dir, target.name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace flag: a hard link of the entry (a
  // link as itself) never replaces a name either.
  if (::linkat(from_dir, source.name.c_str(), to_dir, target.name.c_str(), 0) != 0) return errno;
  return ::unlinkat(from_dir, source.name.c_str(), 0) == 0 ? 0 : errno;
}

int read_tail_nofollow_beneath(const stdfs::path& root, const stdfs::path& relative, std::size_t max_bytes,
                               std::string& out, std::uint64_t& total) {
  out.clear();
  total = 0;
  Fd in;
  struct stat st {};
  if (const int err = open_regular_nofollow(root, relative, in, st); err != 0) return err;
  total = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t want = std::min<std::uint64_t>(total, max_bytes);
  out.resize(static_cast<std::size_t>(want));
  std::size_t filled = 0;
  const auto from = static_cast<off_t>(total - want);
  while (filled < out.size()) {
    const ssize_t n = ::pread(in.get(), out.data() + filled, out.size() - filled, from + static_cast<off_t>(filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      out.clear();
      return err;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return 0;
}

}  // namespace orvek::platform
