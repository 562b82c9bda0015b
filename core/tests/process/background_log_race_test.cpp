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
#include "process/process_registry.hpp"
#include "support/eventually.hpp"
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
  std::atomic<bool> starting{false};
  std::atomic<int> scans{0};
  std::atomic<int> swapped{0};           // a link put under an app's log
  std::atomic<int> swapped_starting{0};  // the same, while apps were being started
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
        if (!ec) {
          ++swapped;
          if (starting.load()) ++swapped_starting;
        }
      }
      ++scans;
      std::this_thread::yield();
    }
  });
  // The swapper is looking before the first app starts.
  ASSERT_TRUE(test::eventually([&] { return scans.load() > 0; }));

  // Apps are started until a link was swapped under the log of one being
  // started (at least 40 of them), so that the race is known to have run.
  starting = true;
  const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
  int started = 0;
  while (started < 40 || (swapped_starting.load() == 0 && started < 400 && std::chrono::steady_clock::now() < deadline))
    (void)process::start_background(root, "echo leaked-" + std::to_string(started++), false);
  starting = false;

  // Every app has said its word and ended: each one the registry still
  // holds is gone (those it dropped had ended already).
  const auto apps = process::load_processes(root);
  EXPECT_TRUE(test::eventually([&] {
    for (const auto& app : apps)
      if (process::is_process_alive(app.pid)) return false;
    return true;
  })) << "an app was still running at the end of the wait";
  stop = true;
  swapper.join();

  EXPECT_GT(swapped_starting.load(), 0) << "no link was swapped in while apps were started, so nothing was tested";
  EXPECT_EQ(dir.read("outside/notes.txt"), "mine\n");
}
