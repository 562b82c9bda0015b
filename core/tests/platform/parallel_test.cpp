#include "platform/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace orvek::platform {
namespace {

TEST(ForEachIndex, EveryIndexOnceOnAtMostTheThreadsAllowed) {
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    std::vector<std::atomic<int>> seen(500);
    std::mutex lock;
    std::set<std::thread::id> threads;
    for_each_index(
        seen.size(),
        [&](std::size_t i) {
          ++seen[i];
          std::lock_guard g(lock);
          threads.insert(std::this_thread::get_id());
        },
        limit);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].load(), 1) << i;
    EXPECT_LE(threads.size(), limit == 0 ? usable_cores() : limit) << limit;
    // With one thread allowed the caller does all the work itself; with more,
    // the started threads may take every job before the caller gets one.
    if (limit == 1) {
      EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
  }
  for_each_index(0, [](std::size_t) { ADD_FAILURE() << "no job for an empty range"; });
}

// Each thread makes its state once and hands it to every job it runs.
TEST(ForEachIndex, EachThreadKeepsItsOwnState) {
  struct State {
    std::thread::id owner = std::this_thread::get_id();
  };
  std::atomic<std::size_t> made{0};
  std::atomic<std::size_t> jobs{0};
  for_each_index_with(
      300,
      [&] {
        ++made;
        return State{};
      },
      [&](State& state, std::size_t) {
        EXPECT_EQ(state.owner, std::this_thread::get_id());
        ++jobs;
      },
      3);
  EXPECT_EQ(jobs.load(), 300u);
  EXPECT_GE(made.load(), 1u);
  EXPECT_LE(made.load(), 3u);
}

}  // namespace
}  // namespace orvek::platform
