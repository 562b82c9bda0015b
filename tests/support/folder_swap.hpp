#pragma once
// A folder of a test project swapped for a link to a folder outside and back,
// over and over on a thread, while the test reads the project: a reader that
// checks a path and then reads it by name again would, some of the time,
// read what lies outside.
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace orvek::test {

class FolderSwap {
 public:
  // `root`/`name` must be a real folder; `outside` is where the link leads.
  FolderSwap(const std::filesystem::path& root, const std::string& name, const std::filesystem::path& outside)
      : folder_(root / name), held_(root / ".swap-held"), link_(root / ".swap-link") {
    std::filesystem::create_directory_symlink(outside, link_);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        std::error_code ec;
        std::filesystem::rename(folder_, held_, ec);
        std::filesystem::rename(link_, folder_, ec);
        std::this_thread::yield();
        std::filesystem::rename(folder_, link_, ec);
        std::filesystem::rename(held_, folder_, ec);
        ++swaps_;
      }
    });
  }
  FolderSwap(const FolderSwap&) = delete;
  FolderSwap& operator=(const FolderSwap&) = delete;
  ~FolderSwap() {
    stop_ = true;
    thread_.join();
  }

  long swaps() const { return swaps_.load(); }

 private:
  std::filesystem::path folder_, held_, link_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

}  // namespace orvek::test
