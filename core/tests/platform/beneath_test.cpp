#include "platform/beneath.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/fd_read.hpp"
#include "base/fs.hpp"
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

// Every entry under `dir` (links not followed) with a file's content or a
// link's target, so a test can show that nothing there changed.
std::set<std::string> snapshot(const stdfs::path& dir) {
  std::set<std::string> out;
  for (auto it = stdfs::recursive_directory_iterator(dir); it != stdfs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(dir).string();
    if (it->is_symlink()) {
      out.insert(rel + " -> " + stdfs::read_symlink(it->path()).string());
    } else if (it->is_regular_file()) {
      auto text = fs::read_file(it->path());
      out.insert(rel + " = " + (text.ok() ? text.value() : "?"));
    } else {
      out.insert(rel + "/");
    }
  }
  return out;
}

// A project with links out of it planted where a checkout can put them: a
// folder that is a link (`away`), one deeper down (`inner/deep`), and a file
// that is one (`out.txt`). No operation reaches through them.
// The strict opens follow no link at all, wherever it leads: a path whose
// links were resolved at its check meets one only when it was put there
// since. The bounded read refuses a file over its limit before reading it.
TEST(OpenBelow, FollowsNoLinkAndStaysBelowItsFolder) {
  test::TempDir root, outside;
  root.write("src/a.txt", "inside");
  outside.write("a.txt", "outside");
  stdfs::create_directory_symlink(outside.path(), root / "out");
  stdfs::create_directory_symlink(root / "src", root / "in");
  stdfs::create_symlink(root / "src/a.txt", root / "src/link.txt");
  struct Case {
    const char* relative;
    int file_error;    // open_file_below's answer
    int folder_error;  // open_folder_below's
  } cases[] = {
      {"src/a.txt", 0, ENOTDIR},
      {"src", EISDIR, 0},
      {"", EISDIR, 0},
      {"out/a.txt", ELOOP, ELOOP},    // a link out on the way
      {"in/a.txt", ELOOP, ELOOP},     // a link that stays inside, too
      {"src/link.txt", ELOOP, ELOOP}, // a link as the file
      {"../x", EXDEV, EXDEV},
      {"src/../../x", EXDEV, EXDEV},
      {"nope/a.txt", ENOENT, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    FileStream file;
    EXPECT_EQ(open_file_below(root.path(), c.relative, file), c.file_error);
    DirReader folder;
    const int folder_error = open_folder_below(root.path(), c.relative, folder);
    // A link as the folder is refused as ELOOP or ENOTDIR, as the kernel words it.
    if (c.folder_error == ELOOP) {
      EXPECT_TRUE(folder_error == ELOOP || folder_error == ENOTDIR) << folder_error;
    } else {
      EXPECT_EQ(folder_error, c.folder_error);
    }
  }
  FileStream file;
  ASSERT_EQ(open_file_below(root.path(), "src/a.txt", file), 0);
  std::string text;
  EXPECT_EQ(read_file_up_to(file, 100, text), LimitedRead::Read);
  EXPECT_EQ(text, "inside");

  std::string out = "old";
  EXPECT_EQ(read_file_beneath(root.path(), "src/a.txt", out, 6), 0);
  EXPECT_EQ(out, "inside");
  EXPECT_EQ(read_file_beneath(root.path(), "src/a.txt", out, 5), EFBIG);
  EXPECT_EQ(out, "");
  EXPECT_EQ(read_file_beneath(root.path(), "out/a.txt", out, 100), EXDEV);
  EXPECT_EQ(read_file_beneath(root.path(), "in/a.txt", out, 100), 0);  // beneath: a link inside is followed
}

TEST(Beneath, NoChangeReachesThroughALinkOut) {
  test::TempDir project, outside;
  outside.write("victim.txt", "outside bytes");
  outside.write("sub/kept.txt", "kept");
  project.write("inner/a.txt", "a");
  stdfs::create_directory_symlink(outside.path(), project / "away");
  stdfs::create_directory_symlink(outside.path(), project / "inner/deep");
  stdfs::create_symlink(outside / "victim.txt", project / "out.txt");
  const auto outside_before = snapshot(outside.path());

  struct Case {
    const char* what;
    std::function<int()> run;
    int expected;
  };
  const stdfs::path root = project.path();
  std::vector<Case> cases;
  for (const std::string via : {"away", "inner/deep"}) {
    const std::string victim = via + "/victim.txt";
    const std::string sub = via + "/sub";
    cases.push_back({"create folders", [=] { return create_folders_beneath(root, via + "/new/deeper"); }, EXDEV});
    cases.push_back({"create folder", [=] { return create_new_folder_beneath(root, via + "/new"); }, EXDEV});
    cases.push_back({"create file", [=] { return create_new_file_beneath(root, via + "/new.txt"); }, EXDEV});
    cases.push_back({"create link", [=] { return create_link_beneath(root, via + "/l", "x"); }, EXDEV});
    cases.push_back({"remove file", [=] { return remove_beneath(root, victim); }, EXDEV});
    cases.push_back({"remove folder", [=] { return remove_beneath(root, sub); }, EXDEV});
    cases.push_back({"rename out of it", [=] { return rename_beneath(root, victim, "taken.txt"); }, EXDEV});
    cases.push_back({"rename into it", [=] { return rename_beneath(root, "inner/a.txt", via + "/a.txt"); }, EXDEV});
    cases.push_back({"rename over", [=] { return rename_beneath(root, "inner/a.txt", victim, true); }, EXDEV});
    cases.push_back({"append", [=] { return append_file_beneath(root, victim, "more"); }, EXDEV});
    cases.push_back({"write whole", [=] { return write_file_beneath(root, victim, "new"); }, EXDEV});
    cases.push_back({"open writer", [=] {
                       BeneathWriter writer;
                       return open_writer_beneath(root, victim, writer);
                     }, EXDEV});
    cases.push_back({"copy into it", [=] { return copy_file_beneath(root, "inner/a.txt", via + "/copy.txt"); }, EXDEV});
    cases.push_back({"copy from it", [=] { return copy_file_beneath(root, victim, "copy.txt"); }, EXDEV});
    cases.push_back({"list inside", [=] {
                       DirReader reader;
                       return open_folder_beneath(root, sub, reader);
                     }, EXDEV});
    cases.push_back({"list the link", [=] {
                       DirReader reader;
                       return open_folder_beneath(root, via + "/", reader);
                     }, ENOTDIR});
    cases.push_back({"look", [=] {
                       struct stat st {};
                       return status_beneath(root, victim, st);
                     }, EXDEV});
  }
  // The file that is a link: never written, appended to or read through.
  cases.push_back({"append to link", [=] { return append_file_beneath(root, "out.txt", "more"); }, ELOOP});
  cases.push_back({"replace link's target", [=] { return write_file_beneath(root, "out.txt", "new"); }, EXDEV});
  cases.push_back({"create over link", [=] { return create_new_file_beneath(root, "out.txt"); }, EEXIST});
  cases.push_back({"copy the link", [=] { return copy_file_beneath(root, "out.txt", "copy.txt"); }, ELOOP});
  cases.push_back({"copy through link", [=] { return copy_file_beneath(root, "out.txt", "copy.txt", true); }, EXDEV});
  cases.push_back({"copy over link", [=] { return copy_file_beneath(root, "inner/a.txt", "out.txt"); }, EEXIST});
  cases.push_back({"rename onto link", [=] { return rename_beneath(root, "inner/a.txt", "out.txt"); }, EEXIST});
  cases.push_back({"above the root", [=] { return remove_beneath(root, "../x"); }, EXDEV});
  const stdfs::path victim_path = outside / "victim.txt";
  cases.push_back({"absolute", [=] { return remove_beneath(root, victim_path); }, EXDEV});

  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
  EXPECT_EQ(snapshot(outside.path()), outside_before);
  EXPECT_EQ(project.read("inner/a.txt"), "a");
  EXPECT_FALSE(stdfs::exists(project / "copy.txt"));

  // The links themselves are removed as links.
  for (const char* link : {"out.txt", "away", "inner/deep"}) EXPECT_EQ(remove_beneath(root, link), 0) << link;
  EXPECT_EQ(snapshot(outside.path()), outside_before);
  EXPECT_EQ(snapshot(project.path()), (std::set<std::string>{"inner/", "inner/a.txt = a"}));
}

// A folder removed with what is in it: links inside (to a folder outside, to
// a file outside, to a folder beside it) go as links, and what they lead to
// stays.
TEST(Beneath, RemovesAFolderWithLinksInsideAsLinks) {
  test::TempDir project, outside;
  outside.write("victim.txt", "outside bytes");
  outside.write("sub/kept.txt", "kept");
  project.write("doomed/one.txt", "1");
  project.write("doomed/deep/two.txt", "2");
  project.write("beside/three.txt", "3");
  stdfs::create_directory_symlink(outside.path(), project / "doomed/deep/away");
  stdfs::create_symlink(outside / "victim.txt", project / "doomed/victim.txt");
  stdfs::create_directory_symlink(project / "beside", project / "doomed/beside");
  ASSERT_EQ(::mkfifo((project / "doomed/pipe").c_str(), 0600), 0);
  const auto outside_before = snapshot(outside.path());
  EXPECT_EQ(remove_beneath(project.path(), "doomed"), 0);
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(project / "doomed")));
  EXPECT_EQ(snapshot(outside.path()), outside_before);
  EXPECT_EQ(project.read("beside/three.txt"), "3");
  EXPECT_EQ(remove_beneath(project.path(), "doomed"), ENOENT);
  EXPECT_EQ(remove_beneath(project.path(), ""), EBUSY);
}

// The ordinary work, with links that stay beneath the root followed on the
// way as before.
TEST(Beneath, CreatesRenamesAppendsAndLists) {
  test::TempDir project;
  const stdfs::path root = project.path();
  project.write("src/main.cpp", "int main() {}\n");
  stdfs::create_directory_symlink("src", project / "code");  // stays beneath

  EXPECT_EQ(create_folders_beneath(root, "a/b/c"), 0);
  EXPECT_EQ(create_folders_beneath(root, "a/b/c"), 0);
  EXPECT_EQ(create_folders_beneath(root, "src/main.cpp"), ENOTDIR);
  EXPECT_EQ(create_new_folder_beneath(root, "a/b/c"), EEXIST);
  EXPECT_EQ(create_new_file_beneath(root, "code/new.txt"), 0);
  EXPECT_TRUE(stdfs::is_regular_file(project / "src/new.txt"));
  EXPECT_EQ(create_new_file_beneath(root, "src/new.txt"), EEXIST);
  EXPECT_EQ(create_link_beneath(root, "a/link", "../src"), 0);
  EXPECT_EQ(stdfs::read_symlink(project / "a/link"), "../src");

  EXPECT_EQ(append_file_beneath(root, "logs/run.log", "one\n"), 0);
  EXPECT_EQ(append_file_beneath(root, "logs/run.log", "two\n"), 0);
  EXPECT_EQ(project.read("logs/run.log"), "one\ntwo\n");

  project.write("x.txt", "x");
  project.write("y.txt", "y");
  EXPECT_EQ(rename_beneath(root, "x.txt", "y.txt"), EEXIST);
  EXPECT_EQ(project.read("y.txt"), "y");
  EXPECT_EQ(rename_beneath(root, "x.txt", "code/x.txt"), 0);
  EXPECT_EQ(project.read("src/x.txt"), "x");
  EXPECT_EQ(rename_beneath(root, "src/x.txt", "y.txt", true), 0);
  EXPECT_EQ(project.read("y.txt"), "x");
  EXPECT_EQ(rename_beneath(root, "a", "moved"), 0);
  EXPECT_TRUE(stdfs::is_directory(project / "moved/b/c"));

  for (const char* folder : {"", ".", "src", "code/../src", "moved/link"}) {
    DirReader reader;
    const int err = open_folder_beneath(root, folder, reader);
    // A folder that is a link is not listed through, also when it stays beneath.
    if (std::string(folder) == "moved/link") {
      EXPECT_EQ(err, ENOTDIR);
      continue;
    }
    ASSERT_EQ(err, 0) << folder;
    std::set<std::string> names;
    int read_err = 0;
    while (auto entry = reader.next(read_err)) names.insert(std::string(entry->name));
    EXPECT_EQ(read_err, 0);
    EXPECT_EQ(names.count("main.cpp") + names.count("src"), 1u) << folder;
  }

  struct stat st {};
  EXPECT_EQ(status_beneath(root, "code", st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A folder the user made a link to another folder of the project counts as
// that folder: it is listed, and its real place is told; a link that leads
// out, nowhere or to a file is refused with its own error.
TEST(LinkedFolderBeneath, FollowsALinkThatStaysInsideAndNoOther) {
  test::TempDir project, outside;
  const stdfs::path root = project.path();
  project.write("src/deep/main.cpp", "int main() {}\n");
  project.write("notes.txt", "a file");
  outside.write("secret.txt", "outside");
  stdfs::create_directory_symlink("src", project / "relative");
  stdfs::create_directory_symlink(project / "src", project / "absolute");
  stdfs::create_directory_symlink("relative/deep", project / "chain");  // through another link
  stdfs::create_directories(project / "nest");
  stdfs::create_directory_symlink("../src/deep", project / "nest/up");
  stdfs::create_directory_symlink(".", project / "here");
  stdfs::create_directory_symlink(outside.path(), project / "out_absolute");
  stdfs::create_directory_symlink("../" + outside.path().filename().string(), project / "out_relative");
  stdfs::create_directory_symlink("gone", project / "dangling");
  stdfs::create_symlink("notes.txt", project / "to_file");
  stdfs::create_directory_symlink("loop_b", project / "loop_a");
  stdfs::create_directory_symlink("loop_a", project / "loop_b");
  struct Case {
    const char* folder;
    int err;
    const char* real;   // where it is, below the root
    const char* entry;  // a name listed there
  } cases[] = {
      {"src", 0, "src", "deep"},
      {"relative", 0, "src", "deep"},
      {"absolute", 0, "src", "deep"},
      {"chain", 0, "src/deep", "main.cpp"},
      {"relative/deep", 0, "src/deep", "main.cpp"},
      {"nest/up", 0, "src/deep", "main.cpp"},
      {"here", 0, "", "notes.txt"},
      {"out_absolute", EXDEV, "", ""},
      {"out_relative", EXDEV, "", ""},
      {"out_absolute/..", EXDEV, "", ""},
      {"dangling", ENOENT, "", ""},
      {"missing", ENOENT, "", ""},
      {"to_file", ENOTDIR, "", ""},
      {"notes.txt", ENOTDIR, "", ""},
      {"loop_a", ELOOP, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    DirReader reader;
    ASSERT_EQ(open_linked_folder_beneath(root, c.folder, reader), c.err);
    stdfs::path real = "(untouched)";
    EXPECT_EQ(linked_folder_beneath(root, c.folder, real), c.err);
    if (c.err != 0) continue;
    EXPECT_EQ(real, stdfs::path(c.real));
    std::set<std::string> names;
    int read_err = 0;
    while (auto entry = reader.next(read_err)) names.insert(std::string(entry->name));
    EXPECT_EQ(read_err, 0);
    EXPECT_EQ(names.count(c.entry), 1u);
    EXPECT_EQ(names.count("secret.txt"), 0u);
  }
}

TEST(Beneath, AppendRefusesAPipeAtOnce) {
  test::TempDir project;
  test::SpecialFiles special(project.path());
  ASSERT_TRUE(special.made());
  EXPECT_EQ(append_file_beneath(project.path(), "pipe", "x"), fs::kNotRegularFile);
  EXPECT_EQ(append_file_beneath(project.path(), "pipe-link", "x"), ELOOP);
  EXPECT_EQ(append_file_beneath(project.path(), "socket", "x"), fs::kNotRegularFile);
}

// A file written bit by bit appears whole or not at all.
TEST(BeneathWriter, ReplacesTheEntryOnlyOnCommit) {
  test::TempDir project;
  const stdfs::path root = project.path();
  project.write("out/captions.srt", "old");
  ::chmod((project / "out/captions.srt").c_str(), 0600);
  {
    BeneathWriter writer;
    ASSERT_EQ(open_writer_beneath(root, "out/captions.srt", writer), 0);
    EXPECT_EQ(writer.write("1\n"), 0);
    EXPECT_EQ(project.read("out/captions.srt"), "old");
  }  // dropped: nothing changes, no work file is left
  EXPECT_EQ(project.read("out/captions.srt"), "old");
  EXPECT_EQ(snapshot(project / "out").size(), 1u);

  BeneathWriter writer;
  ASSERT_EQ(open_writer_beneath(root, "out/captions.srt", writer), 0);
  EXPECT_EQ(writer.write("1\n"), 0);
  EXPECT_EQ(writer.write("2\n"), 0);
  EXPECT_EQ(writer.commit(), 0);
  EXPECT_EQ(project.read("out/captions.srt"), "1\n2\n");
  EXPECT_EQ(stdfs::status(project / "out/captions.srt").permissions() & stdfs::perms::all,
            stdfs::perms::owner_read | stdfs::perms::owner_write);
  EXPECT_EQ(snapshot(project / "out").size(), 1u);
  EXPECT_EQ(writer.write("late"), EBADF);

  ASSERT_EQ(open_writer_beneath(root, "new/deep/file.json", writer), 0);
  EXPECT_EQ(writer.commit(), 0);
  EXPECT_EQ(project.read("new/deep/file.json"), "");
}

// The folder a writer writes into is swapped for a link to a folder outside
// while the file is being written: the file lands in the folder that was
// opened, never in the one the link leads to.
TEST(BeneathWriter, AFolderSwappedForALinkMeanwhileLeadsNothingOut) {
  test::TempDir project, outside;
  project.write("captions/keep.txt", "k");
  BeneathWriter writer;
  ASSERT_EQ(open_writer_beneath(project.path(), "captions/captions.srt", writer), 0);
  EXPECT_EQ(writer.write("1\n00:00:00,000 --> 00:00:01,000\ntouch PWNED\n"), 0);
  stdfs::rename(project / "captions", project / "captions-before");
  stdfs::create_directory_symlink(outside.path(), project / "captions");
  EXPECT_EQ(writer.commit(), 0);
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
  EXPECT_EQ(project.read("captions-before/captions.srt"), "1\n00:00:00,000 --> 00:00:01,000\ntouch PWNED\n");

  // Opened after the swap, it is refused.
  EXPECT_EQ(open_writer_beneath(project.path(), "captions/captions.srt", writer), EXDEV);
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
}

// A sparse file of 8 GiB is copied as its few blocks of data, not as 8 GiB
// of zeros; what is not a regular file is not copied at all.
TEST(CopyFileBeneath, KeepsHolesAndRefusesWhatIsNotAFile) {
  test::TempDir project;
  const stdfs::path root = project.path();
  constexpr off_t kSize = off_t{8} << 30;
  {
    const int fd = ::open((project / "disk.img").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ASSERT_EQ(::pwrite(fd, "middle", 6, kSize / 2), 6);
    ASSERT_EQ(::pwrite(fd, "end", 3, kSize - 3), 3);
    ::close(fd);
  }
  std::uint64_t data = 0, free_bytes = 0;
  ASSERT_EQ(copy_cost_beneath(root, "disk.img", data, free_bytes), 0);
  EXPECT_LT(data, 1u << 20);
  EXPECT_GT(free_bytes, 0u);

  ASSERT_EQ(copy_file_beneath(root, "disk.img", "copies/disk copy.img"), 0);
  struct stat st {};
  ASSERT_EQ(::stat((project / "copies/disk copy.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kSize);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const int fd = ::open((project / "copies/disk copy.img").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char buf[6] = {};
  EXPECT_EQ(::pread(fd, buf, 6, kSize / 2), 6);
  EXPECT_EQ(std::string(buf, 6), "middle");
  EXPECT_EQ(::pread(fd, buf, 3, kSize - 3), 3);
  EXPECT_EQ(std::string(buf, 3), "end");
  EXPECT_EQ(::pread(fd, buf, 6, 4096), 6);
  EXPECT_EQ(std::string(buf, 6), std::string(6, '\0'));
  ::close(fd);
  EXPECT_EQ(copy_file_beneath(root, "disk.img", "copies/disk copy.img"), EEXIST);

  test::SpecialFiles special(project.path());
  ASSERT_TRUE(special.made());
  for (const std::string& name : test::SpecialFiles::names()) {
    const int expected = name == "pipe" || name == "socket" ? fs::kNotRegularFile : ELOOP;
    EXPECT_EQ(copy_file_beneath(root, name, name + ".copy"), expected) << name;
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(project / (name + ".copy")))) << name;
  }
  // No work file is left.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(project / "copies"), stdfs::directory_iterator()), 1);
}

TEST(RelativeBeneath, JudgesTheSpelling) {
  const stdfs::path root = "/p/root";
  EXPECT_EQ(relative_beneath(root, "/p/root/a/b.txt"), stdfs::path("a/b.txt"));
  EXPECT_EQ(relative_beneath("/p/root/", "/p/root/a/./c/../b"), stdfs::path("a/b"));
  for (const char* away : {"/p/root", "/p/root/", "/p/other/x", "/p/root/../x", "relative/x"})
    EXPECT_EQ(relative_beneath(root, away), std::nullopt) << away;
}

unsigned bits_of(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

int entries_in(const stdfs::path& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(folder)) ++n;
  return n;
}

// A record the program keeps in a project replaces whatever has its name:
// a link there (to a file outside or to another file of the project) is
// replaced itself, so neither file it led to changes; folders leading out
// are refused; no staged file is left behind.
TEST(WriteFileBeneath, ReplacingALinkReplacesTheEntryItselfAndNeverFollowsIt) {
  struct Case {
    const char* name;
    std::function<void(test::TempDir& project, const stdfs::path& outside)> plant;
    std::optional<unsigned> mode;
    int result;
    unsigned bits;  // of the file afterwards, when written
  } cases[] = {
      {"new file", [](test::TempDir&, const stdfs::path&) {}, std::nullopt, 0, 0644},
      {"new secret file", [](test::TempDir&, const stdfs::path&) {}, 0600u, 0, 0600},
      {"existing file keeps its bits",
       [](test::TempDir& p, const stdfs::path&) { ::chmod(p.write("state/plan.json", "old").c_str(), 0755); },
       std::nullopt, 0, 0755},
      {"existing file narrowed",
       [](test::TempDir& p, const stdfs::path&) { ::chmod(p.write("state/plan.json", "old").c_str(), 0644); }, 0600u, 0,
       0600},
      {"link to a file outside",
       [](test::TempDir& p, const stdfs::path& out) {
         stdfs::create_directories(p / "state");
         stdfs::create_symlink(out / "profile", p / "state/plan.json");
       },
       std::nullopt, 0, 0644},
      {"link to a file of the project",
       [](test::TempDir& p, const stdfs::path&) {
         stdfs::create_directories(p / "state");
         stdfs::create_symlink("../src/main.c", p / "state/plan.json");
       },
       std::nullopt, 0, 0644},
      {"folder under the name",
       [](test::TempDir& p, const stdfs::path&) { stdfs::create_directories(p / "state/plan.json"); }, std::nullopt,
       EISDIR, 0},
      {"folder on the way leads out",
       [](test::TempDir& p, const stdfs::path& out) { stdfs::create_directory_symlink(out, p / "state"); },
       std::nullopt, EXDEV, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir project, outside;
    outside.write("profile", "export PATH\n");
    project.write("src/main.c", "int main(void) { return 0; }\n");
    c.plant(project, outside.path());
    EXPECT_EQ(write_file_beneath(project.path(), "state/plan.json", "{\"goal\": \"x\"}", LinkAtName::Replace, c.mode), c.result);
    EXPECT_EQ(outside.read("profile"), "export PATH\n");
    EXPECT_EQ(entries_in(outside.path()), 1);
    EXPECT_EQ(project.read("src/main.c"), "int main(void) { return 0; }\n");
    if (c.result != 0) continue;
    const stdfs::path file = project / "state/plan.json";
    EXPECT_FALSE(stdfs::is_symlink(file));
    EXPECT_EQ(project.read("state/plan.json"), "{\"goal\": \"x\"}");
    EXPECT_EQ(bits_of(file), c.bits);
    EXPECT_EQ(entries_in(project / "state"), 1);
  }
}

// A private log kept in a project: appended to only as a regular file of
// its own, narrowed to its bits, never through a link nor into a pipe.
TEST(AppendFileBeneath, APrivateLogIsAppendedOnlyToItsOwnRegularFile) {
  struct Case {
    const char* name;
    std::function<void(test::TempDir& project, const stdfs::path& outside)> plant;
    int result;
    const char* text;  // of the log afterwards, when appended
  } cases[] = {
      {"new log", [](test::TempDir&, const stdfs::path&) {}, 0, "entry\n"},
      {"log left readable to all",
       [](test::TempDir& p, const stdfs::path&) { ::chmod(p.write("state/audit.log", "old\n").c_str(), 0644); }, 0,
       "old\nentry\n"},
      {"log is a link out",
       [](test::TempDir& p, const stdfs::path& out) {
         stdfs::create_directories(p / "state");
         stdfs::create_symlink(out / "profile", p / "state/audit.log");
       },
       ELOOP, nullptr},
      {"folder is a link out",
       [](test::TempDir& p, const stdfs::path& out) { stdfs::create_directory_symlink(out, p / "state"); }, EXDEV,
       nullptr},
      {"log is a pipe",
       [](test::TempDir& p, const stdfs::path&) {
         stdfs::create_directories(p / "state");
         ::mkfifo((p / "state/audit.log").c_str(), 0600);
       },
       fs::kNotRegularFile, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir project, outside;
    outside.write("profile", "export PATH\n");
    c.plant(project, outside.path());
    const int result = append_file_beneath(project.path(), "state/audit.log", "entry\n", 0600u);
    if (c.result == EXDEV) {
      EXPECT_NE(result, 0);
    } else {
      EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(outside.read("profile"), "export PATH\n");
    EXPECT_EQ(entries_in(outside.path()), 1);
    if (c.text == nullptr) continue;
    EXPECT_EQ(project.read("state/audit.log"), c.text);
    EXPECT_EQ(bits_of(project / "state/audit.log"), 0600u);
  }
}

}  // namespace
}  // namespace orvek::platform

namespace orvek::platform {
namespace {

// The program's own records: no link is followed, not even one that stays
// inside the root, and nothing is read, locked or made through one.
TEST(NofollowBeneath, NoLinkIsFollowedAnywhereAndNothingReachesThroughOne) {
  test::TempDir project;
  project.write("state/record.json", "{}");
  project.write("big.json", std::string(2000, 'x'));
  stdfs::create_symlink("record.json", project / "state/inner-link");
  stdfs::create_directory_symlink(project / "state", project / "state-link");
  test::SpecialFiles special(project.path());
  ASSERT_TRUE(special.made());
  const std::set<std::string> before = snapshot(project.path());

  std::string out;
  EXPECT_EQ(read_file_nofollow_beneath(project.path(), "state/record.json", 100, out), 0);
  EXPECT_EQ(out, "{}");
  const struct {
    const char* path;
    int err;
  } refused[] = {
      {"state/inner-link", ELOOP},          {"state-link/record.json", ENOTDIR}, {"big.json", EFBIG},
      {"state", EISDIR},                    {"../outside", EXDEV},             {"missing.json", ENOENT},
  };
  for (const auto& c : refused) EXPECT_EQ(read_file_nofollow_beneath(project.path(), c.path, 100, out), c.err) << c.path;
  for (const std::string& name : test::SpecialFiles::names()) {
    const int err = read_file_nofollow_beneath(project.path(), name, 100, out);
    EXPECT_EQ(err, name == "device" || name == "pipe-link" ? ELOOP : fs::kNotRegularFile) << name;
    int fd = -1;
    EXPECT_NE(open_lock_nofollow_beneath(project.path(), name, fd), 0) << name;
  }

  int fd = -1;
  EXPECT_EQ(open_lock_nofollow_beneath(project.path(), "state-link/x.lock", fd), ENOTDIR);
  EXPECT_EQ(open_lock_nofollow_beneath(project.path(), "state/inner-link", fd), ELOOP);
  EXPECT_EQ(create_folders_nofollow_beneath(project.path(), "state-link/logs", 0700), ENOTDIR);
  EXPECT_EQ(create_folders_nofollow_beneath(project.path(), "state-link", 0700), ENOTDIR);
  EXPECT_EQ(snapshot(project.path()), before);

  // A link renamed is still the same link; what it leads to is untouched.
  EXPECT_EQ(rename_nofollow_beneath(project.path(), "state/inner-link", "state/record.json"), EEXIST);
  EXPECT_EQ(rename_nofollow_beneath(project.path(), "state/inner-link", "state/kept"), 0);
  EXPECT_EQ(stdfs::read_symlink(project / "state/kept"), "record.json");
  EXPECT_EQ(project.read("state/record.json"), "{}");

  ASSERT_EQ(create_folders_nofollow_beneath(project.path(), "made/logs", 0700), 0);
  struct stat st {};
  ASSERT_EQ(::lstat((project / "made/logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(open_lock_nofollow_beneath(project.path(), "made/logs/a.lock", fd), 0);
  ::close(fd);
  ASSERT_EQ(::lstat((project / "made/logs/a.lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
}  // namespace orvek::platform
