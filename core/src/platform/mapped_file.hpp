#pragma once
// A whole file mapped read-only, for large stored files of which a run reads
// only some parts: the pages nobody touches are never read or counted.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace orvek::platform {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps a regular file; 0 on success, else the system's error number. An
  // empty file maps to empty bytes.
  int open(const std::filesystem::path& path);
  // The same for `relative` beneath `root`, no link followed on the way nor
  // as the file (a file the program keeps in a project's state folder).
  int open_beneath(const std::filesystem::path& root, const std::filesystem::path& relative);

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

  // Lets the system take back the whole pages inside [offset, offset + length)
  // that were read: they are read again from the file if touched later. For a
  // pass over a large part that is needed only once.
  void release(std::size_t offset, std::size_t length) const;

 private:
  void close();
  int map(int fd);

  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace orvek::platform
