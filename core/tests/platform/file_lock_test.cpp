/*
 * Checks file locks between holders in one process and between two processes. A lock lives as long
 * as the object that acquire or try_acquire returned, and ends with that object or with the
 * process. try_acquire answers at once, while acquire waits up to the given time.
 */
#include "platform/file_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace orvek::platform {
namespace {

using namespace std::chrono_literals;

TEST(FileLock, ExclusiveAndSharedLocksExcludeEachOtherUntilReleased) {
  test::TempDir dir;
  const auto path = dir / "state.json.lock";
  auto held = FileLock::acquire(path, 1s);
  ASSERT_TRUE(held.ok()) << held.error();

  auto second = FileLock::try_acquire(path);
  ASSERT_TRUE(second.ok());
  // A busy lock is no error for try_acquire: the call succeeds with an empty value. acquire,
  // below, reports a wait that ran out as an error.
  EXPECT_FALSE(second.value().has_value());
  auto waited = FileLock::acquire(path, 30ms);
  ASSERT_FALSE(waited.ok());
  EXPECT_NE(waited.error().find("state.json.lock"), std::string::npos) << waited.error();

  // Shared locks go together; an exclusive one waits for all of them.
  ASSERT_TRUE(held->change_to(FileLock::Kind::Shared));
  auto reader = FileLock::try_acquire(path, FileLock::Kind::Shared);
  ASSERT_TRUE(reader.ok() && reader.value().has_value());
  EXPECT_FALSE(held->change_to(FileLock::Kind::Exclusive)) << "another shared lock is in the way";

  // Assigning an error destroys the lock held in the result, which releases it. The reader's
  // shared lock has to go too before an exclusive one fits.
  held = make_error("released");
  reader.value().reset();
  auto free = FileLock::try_acquire(path);
  ASSERT_TRUE(free.ok());
  EXPECT_TRUE(free.value().has_value());
}

TEST(FileLock, AKilledHolderLeavesTheFileFree) {
  test::TempDir dir;
  const auto path = lock_path_for(dir / "memory.json");
  EXPECT_EQ(path, dir / "memory.json.lock");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports by one byte through the pipe, then sleeps with the lock held until it is
  // killed.
  if (child == 0) {
    auto lock = FileLock::acquire(path, 1s);
    char byte = lock.ok() ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  // Blocks until the child has tried for the lock, so the attempt below cannot come too early.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  auto taken = FileLock::try_acquire(path);
  ASSERT_TRUE(taken.ok());
  EXPECT_FALSE(taken.value().has_value()) << "the other process holds it";
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // SIGKILL leaves the holder no chance to tidy up, so the system itself must have dropped the
  // lock. The child has been waited for, so it is gone by now.
  auto after = FileLock::acquire(path, 1s);
  EXPECT_TRUE(after.ok()) << after.error();
}

}  // namespace
}  // namespace orvek::platform
