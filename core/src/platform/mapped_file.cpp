/*
 * Maps a regular file into memory read-only and owns that mapping until it is closed, replaced or
 * moved away. Both ways of opening drop the old mapping first and then share map(), so a failed
 * open leaves the object empty. Views taken from bytes() point into the mapping and must not
 * outlive it.
 */
#include "platform/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/beneath.hpp"

namespace orvek::platform {

MappedFile::~MappedFile() { close(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedFile::close() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

void MappedFile::release(std::size_t offset, std::size_t length) const {
  if (data_ == nullptr || offset >= size_) return;
  length = std::min(length, size_ - offset);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down, so bytes outside the range keep their pages. With
  // 4096-byte pages, offset 1000 and length 10000 give 4096 to 8192: one page is released.
  const std::size_t first = (offset + page - 1) / page * page;
  const std::size_t end = (offset + length) / page * page;
  if (end <= first) return;
  (void)::madvise(static_cast<char*>(data_) + first, end - first, MADV_DONTNEED);
}

int MappedFile::open(const std::filesystem::path& path) {
  close();
  // O_NONBLOCK: a named pipe in its place is refused below, not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  return map(fd);
}

int MappedFile::open_beneath(const std::filesystem::path& root, const std::filesystem::path& relative) {
  close();
  int fd = -1;
  if (const int err = open_nofollow_beneath(root, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, fd); err != 0)
    return err;
  return map(fd);
}

// Takes `fd` and closes it.
int MappedFile::map(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file succeeds with no mapping at all.
  if (size == 0) {
    ::close(fd);
    return 0;
  }
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // Taken before the close, which could overwrite the reason mmap failed.
  const int e = errno;
  ::close(fd);  // the mapping keeps the file
  if (data == MAP_FAILED) return e;
  data_ = data;
  size_ = size;
  return 0;
}

}  // namespace orvek::platform
