/*
 * Checks that new files and folders meant for one user get owner-only permissions, and that a
 * folder which already exists is taken only if it is private and real. Files must come out empty
 * and under fresh names; folders are claimed by path, twice in one case.
 */
#include "platform/exclusive_create.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/file_mode.hpp"
#include "support/temp_dir.hpp"

namespace orvek::platform {
namespace {

namespace stdfs = std::filesystem;

using test::mode_of;

TEST(ExclusiveCreate, PrivateFilesAreNewEmptyAndOurs) {
  test::TempDir dir;
  std::set<stdfs::path> made;
  for (int i = 0; i < 20; ++i) {
    auto file = make_private_file_in(dir.path(), ".clip-", ".wav");
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->parent_path(), dir.path());
    EXPECT_TRUE(file->filename().string().starts_with(".clip-")) << *file;
    EXPECT_EQ(file->extension(), ".wav");
    EXPECT_EQ(stdfs::file_size(*file), 0u);
    EXPECT_EQ(mode_of(*file), 0600u);
    made.insert(*file);
  }
  // The set drops repeated paths, so 20 entries mean 20 different names.
  EXPECT_EQ(made.size(), 20u);
  auto temp = make_private_temp_file("orvek-test-");
  ASSERT_TRUE(temp.ok()) << temp.error();
  EXPECT_EQ(mode_of(*temp), 0600u);
  // This file lies outside the test's own folder, so it has to be removed by hand.
  stdfs::remove(*temp);
  EXPECT_FALSE(make_private_file_in(dir / "missing", "x-").ok());
}

TEST(ExclusiveCreate, AClaimedFolderIsARealPrivateFolderOfOurs) {
  test::TempDir dir;
  EXPECT_TRUE(claim_private_dir(dir / "fresh").ok());
  EXPECT_EQ(mode_of(dir / "fresh"), 0700u);
  EXPECT_TRUE(claim_private_dir(dir / "fresh").ok()) << "an existing private folder is used as it is";

  stdfs::create_directory(dir / "shared");
  // Set separately because the umask may take bits away when the folder is created.
  stdfs::permissions(dir / "shared", stdfs::perms(0777));
  // Its target was accepted above, so the refusal is due to the link.
  stdfs::create_directory_symlink(dir / "fresh", dir / "link");
  dir.write("file", "");
  for (const char* name : {"shared", "link", "file"}) {
    const Status claimed = claim_private_dir(dir / name);
    ASSERT_FALSE(claimed.ok()) << name;
    EXPECT_EQ(claimed.error(), "could not use " + (dir / name).string() + ": it is not a private folder of this user");
  }
  // Parents are not created along the way, and the error then begins differently from that of an
  // unsuitable folder.
  const Status missing_parent = claim_private_dir(dir / "no" / "such");
  ASSERT_FALSE(missing_parent.ok());
  EXPECT_TRUE(missing_parent.error().starts_with("could not create ")) << missing_parent.error();
}

}  // namespace
}  // namespace orvek::platform
