// A panel's reads off the window's thread: one at a time, and of those asked
// for while one runs only the newest follows it.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "app/panel_read.hpp"
#include "app_fixture.hpp"

namespace orvek::desktop {
namespace {

TEST_F(AppTest, PanelReadsRunOneAtATimeAndTheNewestWaitingFollows) {
  App app = make_app();
  settle(app);
  PanelRead<std::string> read;
  std::atomic<int> runs{0};
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  read.request(app, [&, released] {
    ++runs;
    released.wait();
    return std::string("first");
  });
  EXPECT_TRUE(read.busy());
  read.request(app, [&] {
    ++runs;
    return std::string("stale");
  });
  read.request(app, [&] {
    ++runs;
    return std::string("newest");
  });
  EXPECT_FALSE(read.take(app));  // nothing has ended yet

  release.set_value();
  std::vector<std::string> seen;
  ASSERT_TRUE(test::eventually([&] {
    if (auto got = read.take(app)) seen.push_back(*got);
    return !read.busy();
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "newest"}));
  EXPECT_EQ(runs.load(), 2);
  EXPECT_FALSE(read.take(app));  // each result once
}

}  // namespace
}  // namespace orvek::desktop
