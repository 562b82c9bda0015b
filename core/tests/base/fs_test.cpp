/*
 * Runs the file helpers against real files in a temporary folder and checks content, permission
 * bits and error text. Failures come back in the returned result, not as exceptions. The tests
 * cover atomic writes, reads that accept regular files only, appends that refuse links, and moving
 * a bad file aside. Links, special files and folders are made on disk, so the operating system's
 * own answers are part of what is tested.
 */
#include "base/fs.hpp"
#include "base/regular_file.hpp"

#include <gtest/gtest.h>

#include "support/file_mode.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

using orvek::test::TempDir;
using orvek::test::mode_of;
namespace fs = orvek::fs;

TEST(AtomicWrite, ReplacesWholeAndCreatesFolders) {
  TempDir dir;
  const auto p = dir / "a/b/settings.toml";
  ASSERT_TRUE(fs::write_file_atomic(p, "one").ok());
  ASSERT_TRUE(fs::write_file_atomic(p, "two").ok());
  EXPECT_EQ(fs::read_file(p).value(), "two");
  // No temporary file is left beside it.
  int count = 0;
  // Only the entry count matters: a leftover temporary file would make it 2.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(p.parent_path())) ++count;
  EXPECT_EQ(count, 1);
}

TEST(AtomicWrite, SecretModeAndKeptMode) {
  TempDir dir;
  const auto secret = dir / "keys/settings.toml";
  // The folder is made first with its own mode, because the write below is given a mode for the
  // file only.
  ASSERT_TRUE(fs::create_dirs(secret.parent_path(), fs::kSecretDirMode).ok());
  ASSERT_TRUE(fs::write_file_atomic(secret, "k", fs::kSecretFileMode).ok());
  EXPECT_EQ(mode_of(secret), 0600u);
  EXPECT_EQ(mode_of(secret.parent_path()), 0700u);
  // A later write without a mode keeps the file's bits.
  ASSERT_TRUE(fs::write_file_atomic(secret, "k2").ok());
  EXPECT_EQ(mode_of(secret), 0600u);
}

TEST(AtomicWrite, FailureIsReportedNotThrown) {
  TempDir dir;
  dir.write("file", "x");
  auto st = fs::write_file_atomic(dir / "file/child", "y");  // parent is a file
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(st.error().empty());
  auto r = fs::read_file(dir / "missing");
  ASSERT_FALSE(r.ok());
  // 2 is ENOENT, the number for a missing file.
  EXPECT_NE(r.error().find("os error 2"), std::string::npos);
}

// A named pipe nobody writes to would hold the reader of a project file
// forever, a device never ends: both, and sockets, are refused at once,
// whatever a link says.
TEST(ReadRegularFile, RefusesWhatIsNotARegularFileAtOnce) {
  TempDir dir;
  orvek::test::SpecialFiles special(dir.path());
  ASSERT_TRUE(special.made());
  for (const std::string& name : orvek::test::SpecialFiles::names()) {
    auto read = fs::read_regular_file(dir / name);
    ASSERT_FALSE(read.ok()) << name;
    EXPECT_EQ(read.error(), "cannot read " + (dir / name).string() + ": not a regular file") << name;
  }
  std::filesystem::create_directory(dir / "folder");
  auto folder = fs::read_regular_file_or_os_error(dir / "folder");
  ASSERT_FALSE(folder.ok());
  // This variant passes on the system's wording alone, without the path that read_regular_file
  // puts in its message.
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
  auto missing = fs::read_regular_file_or_os_error(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(fs::read_regular_file(dir.write("plain.txt", "text")).value(), "text");
  // An empty file is a successful read of nothing, not an error.
  EXPECT_EQ(fs::read_regular_file(dir.write("empty.txt", "")).value(), "");
}

TEST(Append, AddsAtTheEndAndNeverFollowsALink) {
  TempDir dir;
  const auto log = dir / "state/audit.log";
  // The state folder does not exist yet; the first append makes it along with the log.
  ASSERT_TRUE(fs::append_file(log, "one\n", fs::kSecretFileMode).ok());
  ASSERT_TRUE(fs::append_file(log, "two\n", fs::kSecretFileMode).ok());
  EXPECT_EQ(fs::read_file(log).value(), "one\ntwo\n");
  EXPECT_EQ(mode_of(log), 0600u);

  // A repository can commit the file as a link, to a file of the user's or
  // to one that is not there yet: neither is written.
  const auto own = dir.write("own.txt", "the user's own\n");
  std::filesystem::create_symlink(own, dir / "state/linked.log");
  std::filesystem::create_symlink(dir / "made.txt", dir / "state/dangling.log");
  EXPECT_FALSE(fs::append_file(dir / "state/linked.log", "three\n").ok());
  EXPECT_FALSE(fs::append_file(dir / "state/dangling.log", "three\n").ok());
  EXPECT_EQ(fs::read_file(own).value(), "the user's own\n");
  // This path is the dangling link's target: an append that followed the link would have created
  // it.
  EXPECT_FALSE(std::filesystem::exists(dir / "made.txt"));
}

TEST(MoveAside, KeepsTheUnreadableFile) {
  TempDir dir;
  const auto p = dir.write("plan.json", "{broken");
  auto moved = fs::move_aside(p);
  ASSERT_TRUE(moved.ok());
  EXPECT_FALSE(std::filesystem::exists(p));
  EXPECT_EQ(fs::read_file(moved.value()).value(), "{broken");
  EXPECT_NE(moved->filename().string().find("plan.json.unreadable-"), std::string::npos);
}

TEST(MoveAside, RepeatedMovesKeepEveryCopy) {
  TempDir dir;
  std::vector<std::filesystem::path> moved;
  for (int i = 0; i < 5; ++i) {
    // The same name is moved five times in quick succession, so the suffix alone must keep the
    // copies apart; a repeated one would let a later move overwrite an earlier copy.
    const auto p = dir.write("plan.json", "copy " + std::to_string(i));
    auto m = fs::move_aside(p);
    ASSERT_TRUE(m.ok()) << m.error();
    moved.push_back(m.value());
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fs::read_file(moved[i]).value(), "copy " + std::to_string(i));
}
