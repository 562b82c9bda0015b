#include "platform/beneath.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/fd_read.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace orvek::platform {
namespace {

namespace stdfs = std::filesystem;

// A picture made elsewhere goes to a new name in the project; whatever holds
// that name already is kept as it is and nothing is written through it.
TEST(MoveNewFileBeneath, TakesOnlyANameNobodyHas) {
  test::TempDir project, outside, made;
  outside.write("victim", "outside bytes");
  project.write("src/main.cpp", "int main() {}\n");
  project.write("shots/taken.png", "old picture");
  stdfs::create_symlink(outside / "victim", project / "shots/out.png");
  stdfs::create_symlink(project / "src/main.cpp", project / "shots/in.png");
  stdfs::create_symlink(outside / "missing", project / "shots/dangling.png");
  for (const char* name : {"taken.png", "out.png", "in.png", "dangling.png"}) {
    const stdfs::path picture = made.write("shot.png", "PNG");
    EXPECT_EQ(move_new_file_beneath(project.path(), stdfs::path("shots") / name, picture), EEXIST) << name;
    EXPECT_TRUE(stdfs::exists(picture)) << name;
  }
  EXPECT_EQ(outside.read("victim"), "outside bytes");
  EXPECT_FALSE(stdfs::exists(outside / "missing"));
  EXPECT_EQ(project.read("src/main.cpp"), "int main() {}\n");
  EXPECT_EQ(project.read("shots/taken.png"), "old picture");

  const stdfs::path picture = made.write("shot.png", "PNG");
  ASSERT_EQ(move_new_file_beneath(project.path(), "shots/new/one.png", picture), 0);
  EXPECT_EQ(project.read("shots/new/one.png"), "PNG");
  EXPECT_FALSE(stdfs::exists(picture));

  // A folder on the way that leads out is not used.
  stdfs::create_directory_symlink(outside.path(), project / "away");
  const stdfs::path another = made.write("shot.png", "PNG");
  EXPECT_EQ(move_new_file_beneath(project.path(), "away/two.png", another), EXDEV);
  EXPECT_FALSE(stdfs::exists(outside / "two.png"));
}

// From another file system the bytes are copied, under the same rule.
TEST(MoveNewFileBeneath, CopiesAcrossFileSystems) {
  test::TempDir project;
  const stdfs::path shm = "/dev/shm";
  struct stat a {}, b {};
  if (::stat(shm.c_str(), &a) != 0 || ::stat(project.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system to move from";
  }
  const stdfs::path picture = shm / ("orvek-beneath-test-" + std::to_string(::getpid()) + ".png");
  auto make_picture = [&] {
    std::FILE* f = std::fopen(picture.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("PNG", f);
    std::fclose(f);
  };
  make_picture();
  ASSERT_EQ(move_new_file_beneath(project.path(), "shots/one.png", picture), 0);
  EXPECT_FALSE(stdfs::exists(picture));
  EXPECT_EQ(project.read("shots/one.png"), "PNG");

  project.write("shots/one.png", "older");
  make_picture();
  EXPECT_EQ(move_new_file_beneath(project.path(), "shots/one.png", picture), EEXIST);
  EXPECT_EQ(project.read("shots/one.png"), "older");
  std::error_code ec;
  stdfs::remove(picture, ec);
  // No work file is left beside the picture.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(project / "shots"), stdfs::directory_iterator()), 1);
}

TEST(ReadFileBeneath, RefusesWhatIsNotARegularFileAtOnce) {
  test::TempDir project;
  test::SpecialFiles special(project.path());
  ASSERT_TRUE(special.made());
  for (const std::string& name : test::SpecialFiles::names()) {
    std::string out = "stale";
    const int err = read_file_beneath(project.path(), name, out);
    // The device link leads out of the project; the rest are refused as they are.
    EXPECT_EQ(err, name == "device" ? EXDEV : fs::kNotRegularFile) << name;
  }
  project.write("plain.txt", "text");
  std::string out;
  EXPECT_EQ(read_file_beneath(project.path(), "plain.txt", out), 0);
  EXPECT_EQ(out, "text");
}

}  // namespace
}  // namespace orvek::platform
