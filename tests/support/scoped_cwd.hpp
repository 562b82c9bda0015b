#pragma once
// Makes `folder` the current folder for one scope and goes back afterwards,
// also when an assertion leaves the test early: the tests of a program share
// one process, and a later test must not start in a deleted folder.
#include <filesystem>

namespace orvek::test {

class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCwd() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

}  // namespace orvek::test
