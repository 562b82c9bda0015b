#pragma once
// What the system records about a file, read in one call (links followed):
// for walks over many files, where every extra call counts.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace orvek::platform {

enum class FileKind : std::uint8_t { Regular, Directory, Other };

struct FileStatus {
  int error = 0;  // the system's error number when nothing could be read (ENOENT: missing)
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  unsigned mode = 0;                  // permission bits (07777)
  std::int64_t modified_seconds = 0;  // last change of the contents, since 1970
  std::uint32_t modified_nanos = 0;
  bool ours = false;                  // owned by the user this program runs as
  std::uint64_t inode = 0;            // tells a replaced file from the one seen before

  bool ok() const { return error == 0; }
  bool regular() const { return ok() && kind == FileKind::Regular; }
  bool executable() const { return (mode & 0111) != 0; }
};

FileStatus file_status(const std::filesystem::path& path);

// The same for one entry of an open folder (a handle from DirReader::handle),
// looked up by its name there.
FileStatus file_status_at(int folder, std::string_view name);

// The same for many files, in order (`out` as long as `files`). Neighbours in
// one folder are looked up from that folder, opened once, instead of from the
// root each time, which is most of the cost of a look at a deep path; where
// the folder cannot be opened each file is looked at by its full path.
void file_statuses(std::span<const std::string_view> files, std::span<FileStatus> out);

}  // namespace orvek::platform
