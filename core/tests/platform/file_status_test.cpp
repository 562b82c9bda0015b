/*
 * Checks three ways of asking for the status of a file: by path, for many paths in one call, and
 * by name within an open folder. The single call is first held against known sizes, modes and
 * times, and then serves as the yardstick for the other two, field by field. Failures come back as
 * an errno value in the status.
 */
#include "platform/file_status.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dir_reader.hpp"
#include "support/temp_dir.hpp"

namespace orvek::platform {
namespace {

namespace stdfs = std::filesystem;

TEST(FileStatus, KindSizeModeAndTimeInOneCall) {
  test::TempDir dir;
  const auto file = dir.write("a.txt", "hello");
  stdfs::permissions(file, stdfs::perms(0640));
  // Well in the past, so the time of creation cannot pass for the one that was set.
  const auto when = stdfs::file_time_type::clock::now() - std::chrono::hours(30);
  stdfs::last_write_time(file, when);

  const FileStatus status = file_status(file);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status.regular());
  EXPECT_EQ(status.size, 5u);
  // Only the permission bits, without the file type that the system keeps in the same number.
  EXPECT_EQ(status.mode, 0640u);
  EXPECT_FALSE(status.executable());
  EXPECT_TRUE(status.ours);
  // The file clock may count from another epoch, so the time is converted to system time before it
  // is compared.
  const auto since_epoch = std::chrono::file_clock::to_sys(when).time_since_epoch();
  EXPECT_EQ(status.modified_seconds, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  // The remainder is the part below one second: 12.345 seconds would give 345,000,000.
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

TEST(FileStatus, ManyAtOnceAnswerAsOneByOne) {
  test::TempDir dir;
  dir.write("a/one.txt", "1");
  dir.write("a/two.txt", "22");
  dir.write("b/three.txt", "333");
  dir.write("a/sub/four.txt", "4444");
  stdfs::create_symlink(dir / "b" / "three.txt", dir / "a" / "link");
  stdfs::create_symlink(dir / "a", dir / "via");
  const auto at = [&](const char* rel) { return (dir / rel).string(); };
  // Also a name longer than any file name may be, beside a file that is
  // there, and a folder longer than any path may be.
  std::string deep_folder = at("a");
  while (deep_folder.size() <= 5000) deep_folder += "/sub/..";
  // Neighbours and strangers, files that are missing or in missing folders,
  // names that are no file of their folder, links to a file and through a
  // folder, and a path without any folder.
  const std::vector<stdfs::path> paths = {
      at("a/one.txt"),  at("a/two.txt"),     at("a/missing"),  at("b/three.txt"), at("a/one.txt"),
      at("gone/x.txt"), at("a/sub/four.txt"), at("a/"),        at("a/sub/.."),    at("a/link"),
      at("via/two.txt"), at("a/sub/."),      "relative-name", "/",
      at("a/") + std::string(300, 'n'), at("a/two.txt"), deep_folder + "/one.txt", deep_folder + "/two.txt",
  };
  // The views point into the strings of paths, which must therefore stay unchanged while they are
  // in use.
  std::vector<std::string_view> files;
  for (const auto& p : paths) files.push_back(p.native());
  // One slot for each path, sized beforehand; the answer for a path lands at the same index.
  std::vector<FileStatus> got(files.size());
  file_statuses(files, got);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const FileStatus want = file_status(paths[i]);
    EXPECT_EQ(got[i].error, want.error) << paths[i];
    EXPECT_EQ(got[i].kind, want.kind) << paths[i];
    EXPECT_EQ(got[i].size, want.size) << paths[i];
    EXPECT_EQ(got[i].modified_seconds, want.modified_seconds) << paths[i];
    EXPECT_EQ(got[i].modified_nanos, want.modified_nanos) << paths[i];
    EXPECT_EQ(got[i].inode, want.inode) << paths[i];
  }
  // Fixed values for some entries, since the comparison above would also pass if both calls were
  // wrong in the same way. Index 1 is a/two.txt with 2 bytes, 5 lies in a missing folder, and 9 is
  // a link to the 3 bytes of b/three.txt.
  EXPECT_EQ(got[1].size, 2u);
  EXPECT_EQ(got[2].error, ENOENT);
  EXPECT_EQ(got[5].error, ENOENT);
  EXPECT_EQ(got[9].size, 3u);
  // Two files of one folder must not share an answer.
  EXPECT_NE(got[0].inode, got[1].inode);
  // A name of 300 characters exceeds the usual limit of 255. The next entry, in the same folder,
  // must still be answered.
  EXPECT_EQ(got[14].error, ENAMETOOLONG);
  EXPECT_EQ(got[15].size, 2u);
  // The folder path alone is over 5000 characters, past the 4096 that Linux takes, although each
  // added "/sub/.." leads back to the same place.
  EXPECT_EQ(got[16].error, ENAMETOOLONG);
}

TEST(FileStatus, AnEntryOfAnOpenFolderAnswersAsItsPath) {
  test::TempDir dir;
  dir.write("a/one.txt", "1");
  dir.write("a/sub/two.txt", "22");
  stdfs::create_symlink(dir / "a" / "one.txt", dir / "a" / "link");
  auto folder = DirReader::open(dir / "a");
  ASSERT_TRUE(folder.ok()) << folder.error();
  // The descriptor belongs to the reader, which therefore stays in scope for all the lookups
  // below.
  const int handle = folder.value().handle();
  // A file, a folder, a link that must be followed as it is by path, and a name that is not there.
  for (const char* name : {"one.txt", "sub", "link", "missing"}) {
    const FileStatus got = file_status_at(handle, name);
    const FileStatus want = file_status(dir / "a" / name);
    EXPECT_EQ(got.error, want.error) << name;
    EXPECT_EQ(got.kind, want.kind) << name;
    EXPECT_EQ(got.size, want.size) << name;
    EXPECT_EQ(got.modified_seconds, want.modified_seconds) << name;
    EXPECT_EQ(got.modified_nanos, want.modified_nanos) << name;
    EXPECT_EQ(got.inode, want.inode) << name;
  }
  EXPECT_EQ(file_status_at(handle, "missing").error, ENOENT);
  // Only a name of the folder is looked up: never a path leading elsewhere.
  EXPECT_EQ(file_status_at(handle, "sub/two.txt").error, EINVAL);
  EXPECT_EQ(file_status_at(handle, "").error, EINVAL);
  EXPECT_EQ(file_status_at(handle, std::string(300, 'n')).error, ENAMETOOLONG);
  // With no open folder behind the handle, the lookup fails and does not fall back to the current
  // folder.
  EXPECT_EQ(file_status_at(-1, "one.txt").error, EBADF);
}

}  // namespace
}  // namespace orvek::platform
