#pragma once
// Entries that are not regular files, for the readers that must refuse them
// at once instead of waiting: a named pipe, a link to it, a socket and a
// link to a device. A reader that does wait on the pipe is let go after a
// few seconds (a writer opens the pipe and closes it again), so it reads
// nothing and fails its test instead of hanging the test program.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace orvek::test {

class SpecialFiles {
 public:
  // Makes the entries named by names() in `dir`, which must exist, and a
  // named pipe for each of `more_pipes` (names a reader picks by their
  // extension, say).
  explicit SpecialFiles(const std::filesystem::path& dir, const std::vector<std::string>& more_pipes = {});
  ~SpecialFiles();
  SpecialFiles(const SpecialFiles&) = delete;
  SpecialFiles& operator=(const SpecialFiles&) = delete;

  bool made() const { return made_; }
  // "pipe", "pipe-link", "socket" and "device".
  static std::vector<std::string> names();

 private:
  std::vector<std::filesystem::path> pipes_;
  int socket_ = -1;
  bool made_ = false;
  std::atomic<bool> done_{false};
  std::thread releaser_;
};

}  // namespace orvek::test
