#include "platform/file_status.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "support/temp_dir.hpp"

namespace orvek::platform {
namespace {

namespace stdfs = std::filesystem;

TEST(FileStatus, KindSizeModeAndTimeInOneCall) {
  test::TempDir dir;
  const auto file = dir.write("a.txt", "hello");
  stdfs::permissions(file, stdfs::perms(0640));
  const auto when = stdfs::file_time_type::clock::now() - std::chrono::hours(30);
  stdfs::last_write_time(file, when);

  const FileStatus status = file_status(file);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status.regular());
  EXPECT_EQ(status.size, 5u);
  EXPECT_EQ(status.mode, 0640u);
  EXPECT_FALSE(status.executable());
  EXPECT_TRUE(status.ours);
  const auto since_epoch = std::chrono::file_clock::to_sys(when).time_since_epoch();
  EXPECT_EQ(status.modified_seconds, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  EXPECT_EQ(status.modified_nanos, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1'000'000'000);

  stdfs::permissions(file, stdfs::perms(0750));
  EXPECT_TRUE(file_status(file).executable());
  EXPECT_EQ(file_status(dir.path()).kind, FileKind::Directory);
  EXPECT_FALSE(file_status(dir.path()).regular());

  stdfs::create_symlink(file, dir / "link");
  EXPECT_TRUE(file_status(dir / "link").regular()) << "links are followed";

  const FileStatus missing = file_status(dir / "missing");
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(missing.regular());
  EXPECT_EQ(missing.error, ENOENT);
}

}  // namespace
}  // namespace orvek::platform
