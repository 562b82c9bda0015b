#pragma once
// Starts web_server.py on a loopback port serving a folder, and stops it
// (with its whole process tree) when the object goes away.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "support/python.hpp"

namespace orvek::test {

class WebServer {
 public:
  explicit WebServer(const std::filesystem::path& folder) {
    platform::SpawnOptions o;
    o.program = python3();
    o.args = {std::string(ORVEK_SOURCE_DIR) + "/tests/support/web_server.py", folder.string()};
    o.stderr_mode = platform::Output::Null;
    auto child = platform::spawn(o);
    if (!child.ok()) return;
    child_ = std::move(child).value();
    // The port comes once the server listens; Python can take seconds to
    // start on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string line;
    char c = 0;
    pollfd pfd{child_.stdout_fd(), POLLIN, 0};
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
      if (::read(child_.stdout_fd(), &c, 1) != 1 || c == '\n') break;
      line.push_back(c);
    }
    if (!line.empty()) port_ = std::stoi(line);
  }
  ~WebServer() {
    if (child_.pid() > 0) {
      platform::kill_process_tree(child_.pid());
      child_.wait();
    }
  }
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  bool ok() const { return port_ > 0; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  platform::Child child_;
  int port_ = 0;
};

}  // namespace orvek::test
