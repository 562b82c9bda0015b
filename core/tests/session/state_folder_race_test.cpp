// The state folder is made, and its locks taken, while someone keeps
// swapping it for a link to a folder outside the project: the folder is
// made and opened beneath the root one step at a time, never through a
// link, so nothing is ever made in the outside folder nor are its bits changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/plan.hpp"
#include "config/state_dir.hpp"
#include "session/presence.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
namespace stdfs = std::filesystem;

TEST(StateFolderRace, AFolderSwappedForALinkNeverLeadsTheFolderOrALockOutside) {
  test::TempDir dir;
  const stdfs::path root = dir / "project";
  const stdfs::path outside = dir / "outside";
  const stdfs::path state = root / ".orvek-ziru";
  stdfs::create_directories(root);
  stdfs::create_directories(outside);
  stdfs::permissions(outside, stdfs::perms(0755));

  std::atomic<bool> stop{false};
  std::atomic<bool> operating{false};
  std::atomic<int> swaps{0};             // a link put in the folder's place
  std::atomic<int> swaps_operating{0};   // the same, while the operations ran
  std::thread swapper([&] {
    int n = 0;
    while (!stop.load()) {
      std::error_code ec;
      // Whatever folder was made goes away, and a link to the outside takes its place.
      if (stdfs::is_directory(stdfs::symlink_status(state, ec))) stdfs::rename(state, root / ("kept-" + std::to_string(n++)), ec);
      const stdfs::path link = root / ".link";
      stdfs::remove(link, ec);
      stdfs::create_directory_symlink(outside, link, ec);
      stdfs::rename(link, state, ec);
      if (!ec) {
        ++swaps;
        if (operating.load()) ++swaps_operating;
      }
      std::this_thread::yield();
      stdfs::remove(state, ec);  // a link only: a folder is not empty-removed here
    }
  });
  // The swapping is under way before the first operation.
  ASSERT_TRUE(test::eventually([&] { return swaps.load() > 0; }));

  // The operations go on until one of them met the link (the state folder
  // refused as one), so that the race is known to have run.
  int met_link = 0;
  const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
  operating = true;
  for (int i = 0; i < 400 || (met_link == 0 && std::chrono::steady_clock::now() < deadline); ++i) {
    if (!config::ensure_project_state_dir(root).ok()) ++met_link;
    (void)config::ensure_project_state_subdir(root, "logs", 0700);
    { auto presence = session::enter_folder(root); }
    (void)agent::save_plan(root, protocol::Plan{});  // takes the plan's lock
  }
  operating = false;
  stop = true;
  swapper.join();

  EXPECT_GT(swaps_operating.load(), 0) << "no link was swapped in while the operations ran, so nothing was tested";
  EXPECT_GT(met_link, 0) << "no operation met the swapped link, so nothing was tested";
  EXPECT_TRUE(stdfs::is_empty(outside));
  struct stat st {};
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}
