// An app's log is made new in the state folder and the app writes to it
// from the start; whoever swaps a link under the log's name in between
// never leads the app's output out of the project.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "process/background.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
namespace stdfs = std::filesystem;

TEST(BackgroundLogRace, ALinkSwappedUnderTheLogNeverGetsTheOutput) {
  test::TempDir dir;
  const stdfs::path root = dir / "project";
  const stdfs::path logs = root / ".orvek-ziru/logs";
  stdfs::create_directories(root);
  const stdfs::path outside = dir.write("outside/notes.txt", "mine\n");

  std::atomic<bool> stop{false};
  std::atomic<int> swapped{0};
  std::thread swapper([&] {
    while (!stop.load()) {
      std::error_code ec;
      for (stdfs::directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
        const stdfs::path log = it->path();
        const std::string name = log.filename().string();
        if (!name.starts_with("app-") || !name.ends_with(".log") || it->is_symlink(ec)) continue;
        const stdfs::path link = logs / ("." + name + ".swap");
        stdfs::create_symlink(outside, link, ec);
        if (!ec) stdfs::rename(link, log, ec);
        if (!ec) ++swapped;
      }
      std::this_thread::yield();
    }
  });

  for (int i = 0; i < 40; ++i) (void)process::start_background(root, "echo leaked-" + std::to_string(i), false);
  // The apps say their word at once; give the last of them time to.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stop = true;
  swapper.join();

  EXPECT_GT(swapped.load(), 0) << "the swap never happened, so nothing was tested";
  EXPECT_EQ(dir.read("outside/notes.txt"), "mine\n");
}
