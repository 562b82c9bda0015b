// The owner of the desktop's worker threads: waiting for them, giving up on
// a stuck one at the limit, and a job's channels closed by the time it counts
// as ended.
#include "conversation/worker_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <new>

#include "conversation/channel.hpp"
#include "support/eventually.hpp"

namespace orvek::desktop::conversation {
namespace {

using namespace std::chrono_literals;

TEST(WorkerThreads, AJoinedJobHasClosedItsChannels) {
  WorkerThreads workers;
  auto [tx, rx] = make_channel<int>();
  workers.start([tx = std::move(tx)]() mutable { tx.send(1); });
  ASSERT_TRUE(workers.join_for(60s));
  EXPECT_EQ(workers.running(), 0u);
  EXPECT_EQ(rx.try_recv().value, 1);
  EXPECT_EQ(rx.try_recv().state, RecvState::Closed);
}

TEST(WorkerThreads, AJobThatThrowsEndsWithItsChannelClosedAndTheProgramGoesOn) {
  WorkerThreads workers;
  auto [tx, rx] = make_channel<int>();
  workers.start([tx = std::move(tx)]() mutable {
    tx.send(1);
    throw std::bad_alloc();
  });
  ASSERT_TRUE(workers.join_for(60s));
  EXPECT_EQ(workers.running(), 0u);
  EXPECT_EQ(rx.try_recv().value, 1);
  EXPECT_EQ(rx.try_recv().state, RecvState::Closed);
}

TEST(WorkerThreads, AStuckJobIsGivenUpOnAtTheLimitAndEndsOnItsOwn) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> finished{0};
  {
    WorkerThreads workers;
    workers.start([&finished] { ++finished; });
    ASSERT_TRUE(workers.join_for(60s));
    EXPECT_EQ(finished.load(), 1);
    // A job that owns what it carries (move-only), held up until released.
    workers.start([owned = std::make_unique<int>(5), released, &finished] {
      released.wait();
      finished += *owned;
    });
    EXPECT_FALSE(workers.join_for(50ms));
    EXPECT_EQ(workers.running(), 1u);
  }
  // The owner is gone; the job it let go of still runs to its end.
  release.set_value();
  EXPECT_TRUE(orvek::test::eventually([&] { return finished.load() == 6; }, std::chrono::seconds(60)));
}

}  // namespace
}  // namespace orvek::desktop::conversation
