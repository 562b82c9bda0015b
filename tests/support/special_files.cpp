/*
 * Fills a folder with named pipes, symlinks and a bound socket, then runs a thread that frees
 * readers stuck on the pipes. The setup steps share one success flag. The thread starts last, when
 * the pipe list is final, so it reads the list without a lock.
 */
#include "support/special_files.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <system_error>

namespace orvek::test {

namespace stdfs = std::filesystem;

SpecialFiles::SpecialFiles(const stdfs::path& dir, const std::vector<std::string>& more_pipes) {
  made_ = true;
  pipes_.push_back(dir / "pipe");
  for (const std::string& name : more_pipes) pipes_.push_back(dir / name);
  // After one failure, such as a name that already exists, the remaining pipes are not made.
  for (const stdfs::path& pipe : pipes_) made_ = made_ && ::mkfifo(pipe.c_str(), 0600) == 0;
  std::error_code ec;
  stdfs::create_symlink("pipe", dir / "pipe-link", ec);
  made_ = made_ && !ec;
  stdfs::create_symlink("/dev/null", dir / "device", ec);
  made_ = made_ && !ec;
  socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "socket").string();
  // Strictly less leaves room for the terminating null: a 108-byte sun_path takes at most 107
  // characters.
  made_ = made_ && socket_ >= 0 && socket_path.size() < sizeof address.sun_path;
  if (made_) {
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    made_ = ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  releaser_ = std::thread([this] {
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (std::chrono::steady_clock::now() < patience) continue;
      // Succeeds only while a reader waits in its open.
      for (const stdfs::path& pipe : pipes_) {
        // Without O_NONBLOCK this open would wait for a reader, and the join in the destructor
        // could hang.
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
    }
  });
}

SpecialFiles::~SpecialFiles() {
  // Must be set before the join, which then waits out at most the current sleep and pass.
  done_ = true;
  releaser_.join();
  if (socket_ >= 0) ::close(socket_);
}

std::vector<std::string> SpecialFiles::names() { return {"pipe", "pipe-link", "socket", "device"}; }

}  // namespace orvek::test
