#pragma once
// Reading a file only when it is small enough, or only as much of it as is
// wanted (a whole file is read with base/fs.hpp).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvek::platform {

enum class LimitedRead { Read, TooLarge, Failed };

// Reads the file into `out` only when it is a regular file (links followed)
// of at most `max_bytes`; a larger one is not read at all.
LimitedRead read_file_up_to(const std::filesystem::path& path, std::uint64_t max_bytes, std::string& out);

// The same for a path as plain text, for callers that hold thousands of paths
// as strings and would pay more for making each a std::filesystem::path than
// for reading the file. When `keep_reading` is given and the file is longer
// than `probe_bytes`, the first `probe_bytes` are read alone and handed to
// it: false stops there (Failed), so a large file the caller would refuse
// after a glance (binary data, say) is never read whole.
LimitedRead read_file_up_to(const char* path, std::uint64_t max_bytes, std::string& out,
                            std::size_t probe_bytes = 0, bool (*keep_reading)(std::string_view) = nullptr);

// A regular file read from its start a piece at a time, for files that may
// be far larger than what the reader can hold (a log of gigabytes, a sparse
// disk image). Anything else in its place is refused at once: a named pipe
// is not waited on, a device that never ends is not read.
class FileStream {
 public:
  FileStream() = default;
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Opens `path` (links followed): 0, or the errno; EISDIR for a folder,
  // fs::kNotRegularFile for a pipe, a device or a socket.
  int open(const char* path);
  // Takes over `fd` (opened by the caller, with O_NONBLOCK) under the same
  // rules; a refused one is closed. 0, or the errno.
  int adopt(int fd);
  // The open file (-1 when none).
  int fd() const { return fd_; }
  // A name that opens this same file again in this process whatever has
  // become of the path it was reached by, for readers that take a name.
  std::filesystem::path reopen_name() const;
  // The size the system gave when the file was opened.
  std::uint64_t size() const { return size_; }
  // Reads up to `max` bytes into `into`: how many (0 at the end), or -1 with
  // the errno in `error`.
  long read(char* into, std::size_t max, int& error);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// read_file_up_to for a file already open (from its current offset).
LimitedRead read_file_up_to(FileStream& file, std::uint64_t max_bytes, std::string& out, std::size_t probe_bytes = 0,
                            bool (*keep_reading)(std::string_view) = nullptr);

// The first `max_bytes` of a file already open, and its size (see below).
int read_file_head(FileStream& file, std::size_t max_bytes, std::string& out, std::uint64_t& size);

// The first `max_bytes` of a regular file (fewer when it is shorter) and its
// size, whatever that size; refused as FileStream::open refuses. 0, or the
// errno.
int read_file_head(const std::filesystem::path& path, std::size_t max_bytes, std::string& out, std::uint64_t& size);

}  // namespace orvek::platform
