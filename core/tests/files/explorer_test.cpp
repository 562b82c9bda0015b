/*
 * Drives the explorer's listing, naming, create, rename, delete and duplicate operations against
 * real files in temporary folders. The operations that touch the disk take the project root first
 * and then the path to act on, so that a path which a link leads out of the root can be told from
 * one inside it. A result holds either the path acted on or an error with a kind, a message and an
 * errno value. The tests look at the disk as well as at the result, because a refusal has to leave
 * names and bytes as they were. Steps within a test build on what earlier steps left behind, so
 * their order matters.
 */
#include "files/explorer.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

using orvek::test::TempDir;
namespace files = orvek::files;
namespace stdfs = std::filesystem;
using files::FileOpErrorKind;

namespace {
// Flattens a listing in its own order and marks folders with "/", so that one comparison covers
// order, names and the is_dir flag: a folder "src" gives "src/", a file "dist" gives "dist".
std::vector<std::string> names_of(const std::vector<files::FolderEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name + (e.is_dir ? "/" : ""));
  return out;
}
}  // namespace

TEST(ListDirectory, FoldersFirstThenCaseInsensitiveNames) {
  TempDir dir;
  dir.write("b.txt", "");
  dir.write("A.txt", "");
  // The two files named x exist just to bring their parent folders into being; the listing covers
  // one level, so neither x may show up in it.
  dir.write("src/x", "");
  dir.write("Docs/x", "");
  dir.write("Éclair.md", "");
  dir.write("eclair.md", "");
  auto listed = files::list_directory(dir.path(), dir.path());
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(names_of(listed.value()),
            (std::vector<std::string>{"Docs/", "src/", "A.txt", "b.txt", "eclair.md", "Éclair.md"}));
  EXPECT_EQ(listed.value()[0].path, dir / "Docs");
}

TEST(ListDirectory, SkipsOnlyListedFoldersAndShowsLinksAsFiles) {
  TempDir dir;
  // The skip list matches whole names with their case: "target" is hidden while "Target" is shown,
  // and "build" is shown although the project walk ignores it by a built-in rule.
  for (auto d : {".git", "dist", "target", ".orvek-ziru", "node_modules", "build", "Target"}) {
    stdfs::create_directory(dir / d);
  }
  // Swaps the empty folder "dist" for a file of that name. Skipping applies to folders, so the
  // file has to appear in the listing.
  stdfs::remove(dir / "dist");
  dir.write("dist", "a file named like a skipped folder");
  stdfs::create_directory_symlink(dir / "build", dir / "to-build");
  auto listed = files::list_directory(dir.path(), dir.path());
  ASSERT_TRUE(listed.ok());
  // "to-build" comes without a slash and after "dist": a link to a folder has is_dir false and
  // sorts among the files.
  EXPECT_EQ(names_of(listed.value()), (std::vector<std::string>{"build/", "Target/", "dist", "to-build"}));
}

TEST(ListDirectory, MissingFolderIsAnError) {
  TempDir dir;
  auto listed = files::list_directory(dir.path(), dir / "missing");
  ASSERT_FALSE(listed.ok());
  EXPECT_NE(listed.error().find("No such file or directory"), std::string::npos);
}

// Trimming comes before the other checks, so blanks alone count as empty and " .. " is refused as
// "..". The ideographic space U+3000 is trimmed like a tab. Just "." and ".." are reserved; "..."
// and ".env" pass.
TEST(ValidateEntryName, AnswersInCheckOrder) {
  struct Case {
    const char* name;
    const char* result;  // the trimmed name or the refusal
    bool ok;
  };
  const Case cases[] = {
      {"   ", "name is empty", false},
      {"", "name is empty", false},
      {" \u3000\t", "name is empty", false},
      {".", "that name is reserved", false},
      {" .. ", "that name is reserved", false},
      {"...", "...", true},
      {".env", ".env", true},
      {"  notes.md ", "notes.md", true},
      {"Ωmega 数据", "Ωmega 数据", true},
  };
  for (const auto& c : cases) {
    auto r = files::validate_entry_name(c.name);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    // One column holds either the name or the refusal, which is why ok() is compared on its own
    // above: a refusal text handed back as a valid name would match here.
    EXPECT_EQ(r.ok() ? r.value() : r.error(), c.result) << c.name;
  }
  // Each name has at least one forbidden character in it. Linux itself would accept all of these
  // characters but "/" in a file name, so the refusal has to come from the check and not from the
  // system.
  for (auto bad : {"a:b", "what?", "a*b", "say\"hi\"", "<x", "x>", "a|b", "a/b", "a\\b"}) {
    auto r = files::validate_entry_name(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "name contains a path separator or reserved character") << bad;
  }
}

TEST(CreateEntries, CreatesUnderTrimmedNameAndRefusesExisting) {
  TempDir dir;
  // The outer blanks go, the inner one stays: "  new dir  " becomes "new dir".
  auto folder = files::create_folder(dir.path(), dir.path(), "  new dir  ");
  ASSERT_TRUE(folder.ok()) << folder.error.message;
  EXPECT_EQ(*folder.path, dir / "new dir");
  EXPECT_TRUE(stdfs::is_directory(dir / "new dir"));

  // Neither "deeper" nor "still" exists yet, so creating a file also has to create the missing
  // folders above it.
  auto file = files::create_file(dir.path(), dir / "deeper/still", " a.txt");
  ASSERT_TRUE(file.ok()) << file.error.message;
  EXPECT_EQ(*file.path, dir / "deeper/still/a.txt");
  EXPECT_TRUE(stdfs::is_regular_file(*file.path));
  EXPECT_EQ(stdfs::file_size(*file.path), 0u);

  dir.write("taken.txt", "keep me");
  struct Case {
    bool as_folder;
    const char* name;
  };
  // All four pairings of wanted kind and existing kind are refused. A folder that already exists
  // is a clash too, not a quiet success as with create_directories.
  for (const Case c : {Case{true, "taken.txt"}, Case{false, "taken.txt"}, Case{true, "new dir"},
                       Case{false, "new dir"}}) {
    auto r = c.as_folder ? files::create_folder(dir.path(), dir.path(), c.name) : files::create_file(dir.path(), dir.path(), c.name);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error.kind, FileOpErrorKind::AlreadyExists);
    EXPECT_EQ(r.error.message, (dir / c.name).string() + " already exists");
  }
  // Opening the existing file for writing with truncation would have emptied it even if an error
  // followed.
  EXPECT_EQ(dir.read("taken.txt"), "keep me");

  // A bad name is reported as InvalidInput, a different kind from a name that is taken, and
  // nothing appears on disk.
  auto refused = files::create_file(dir.path(), dir.path(), "a:b");
  EXPECT_EQ(refused.error.kind, FileOpErrorKind::InvalidInput);
  EXPECT_EQ(refused.error.message, "name contains a path separator or reserved character");
  EXPECT_FALSE(stdfs::exists(dir / "a:b"));
}

TEST(CreateEntries, DanglingLinkCountsAsExisting) {
  TempDir dir;
  // The target does not exist, so a check that follows links would call the name free, and a plain
  // creating open would then make "elsewhere". The link itself has to be what counts.
  stdfs::create_symlink(dir / "elsewhere", dir / "link");
  auto r = files::create_file(dir.path(), dir.path(), "link");
  EXPECT_EQ(r.error.kind, FileOpErrorKind::AlreadyExists);
  EXPECT_FALSE(stdfs::exists(dir / "elsewhere"));  // nothing written through the link
}

TEST(RenameEntry, MovesKeepsOrRefuses) {
  TempDir dir;
  dir.write("a.txt", "A");
  dir.write("b.txt", "B");
  dir.write("sub/x", "X");

  // After trimming this is the entry's present name. It succeeds without a move, where a bare
  // existence check would report the file as clashing with itself.
  auto same = files::rename_entry(dir.path(), dir / "a.txt", " a.txt ");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same.path, dir / "a.txt");
  EXPECT_EQ(dir.read("a.txt"), "A");

  // The system's plain rename replaces an existing file without asking, so the clash has to be
  // found and refused for "b.txt" to keep its bytes.
  auto clash = files::rename_entry(dir.path(), dir / "a.txt", "b.txt");
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error.kind, FileOpErrorKind::AlreadyExists);
  EXPECT_EQ(clash.error.message, (dir / "b.txt").string() + " already exists");
  EXPECT_EQ(dir.read("b.txt"), "B");

  auto cased = files::rename_entry(dir.path(), dir / "a.txt", "A.txt");  // a case-sensitive file system
  ASSERT_TRUE(cased.ok()) << cased.error.message;
  EXPECT_EQ(dir.read("A.txt"), "A");

  // With the trailing slash, std::filesystem sees an empty file name and takes "sub" itself as the
  // parent. Unless the slash is dropped first, the new path would be "sub/renamed" instead of
  // "renamed".
  auto folder = files::rename_entry(dir.path(), dir / "sub/", "renamed");
  ASSERT_TRUE(folder.ok()) << folder.error.message;
  EXPECT_EQ(*folder.path, dir / "renamed");
  EXPECT_EQ(dir.read("renamed/x"), "X");

  auto missing = files::rename_entry(dir.path(), dir / "ghost", "other");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error.kind, FileOpErrorKind::System);
  EXPECT_NE(missing.error.message.find("No such file or directory"), std::string::npos);

  // "/" also lies outside the project root, but the answer is the specific one about the root and
  // not the one about leading out.
  auto root = files::rename_entry(dir.path(), "/", "x");
  EXPECT_EQ(root.error.kind, FileOpErrorKind::InvalidInput);
  EXPECT_EQ(root.error.message, "cannot rename the root");

  // The slash alone gets this name refused, so ".." has no chance to act as a step up from the
  // folder.
  auto bad = files::rename_entry(dir.path(), dir / "b.txt", "../escape");
  EXPECT_EQ(bad.error.message, "name contains a path separator or reserved character");
  EXPECT_EQ(dir.read("b.txt"), "B");
}

TEST(RenameEntry, ANameNotInUtf8GivenBackAsShownKeepsItsEntry) {
  TempDir dir;
  // The first name ends in the byte FF, which is not valid UTF-8; the second ends in the encoding
  // of U+FFFD. Shown as text, the first looks exactly like the second, which is a different file.
  // Taking the shown text literally would therefore give a clash with that other file.
  dir.write("build\xFF", "raw");
  dir.write("build\xEF\xBF\xBD", "replacement");
  // The dialog offers "build\xFF" as "build" and U+FFFD; confirming it unchanged.
  auto kept = files::rename_entry(dir.path(), dir / "build\xFF", "build\xEF\xBF\xBD");
  ASSERT_TRUE(kept.ok()) << kept.error.message;
  EXPECT_EQ(*kept.path, dir / "build\xFF");
  EXPECT_EQ(dir.read("build\xFF"), "raw");
  EXPECT_EQ(dir.read("build\xEF\xBF\xBD"), "replacement");

  // A name that differs from the shown one is a real rename, and it has to move the raw-byte
  // entry, not its lookalike.
  auto renamed = files::rename_entry(dir.path(), dir / "build\xFF", "build-raw");
  ASSERT_TRUE(renamed.ok()) << renamed.error.message;
  EXPECT_EQ(dir.read("build-raw"), "raw");
  EXPECT_EQ(dir.read("build\xEF\xBF\xBD"), "replacement");
}

TEST(DeleteEntry, RemovesFoldersWholeAndLinksNotTheirTargets) {
  TempDir dir;
  dir.write("keep/inside.txt", "K");
  dir.write("tree/a/b.txt", "B");
  dir.write("one.txt", "1");
  // This link sits inside a folder that is deleted whole. The recursive delete has to remove the
  // link without entering it, or "keep/inside.txt" would be lost.
  stdfs::create_directory_symlink(dir / "keep", dir / "tree" / "to-keep");
  stdfs::create_directory_symlink(dir / "keep", dir / "link-to-keep");

  // True for a folder itself; a link to a folder, a file and a missing path all give false,
  // without an error.
  EXPECT_TRUE(files::is_real_folder(dir.path(), dir / "tree"));
  EXPECT_FALSE(files::is_real_folder(dir.path(), dir / "link-to-keep"));
  EXPECT_FALSE(files::is_real_folder(dir.path(), dir / "one.txt"));
  EXPECT_FALSE(files::is_real_folder(dir.path(), dir / "ghost"));

  for (const char* rel : {"link-to-keep", "tree", "one.txt"}) {
    auto gone = files::delete_entry(dir.path(), dir / rel);
    ASSERT_TRUE(gone.ok()) << rel << ": " << gone.error.message;
    // symlink_status looks at the entry itself, so a link left behind would be noticed whatever
    // its target.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / rel))) << rel;
  }
  EXPECT_EQ(dir.read("keep/inside.txt"), "K");

  // Deleting what is already gone is an error, unlike std::filesystem::remove, which just returns
  // false for it.
  auto missing = files::delete_entry(dir.path(), dir / "one.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error.message.find("No such file or directory"), std::string::npos) << missing.error.message;
}

TEST(CopyFileToNew, CopiesAndNeverOverwrites) {
  TempDir dir;
  dir.write("notes.txt", "original");
  dir.write("taken.txt", "mine");
  auto copied = files::copy_file_to_new(dir.path(), dir / "notes.txt", dir / "notes copy.txt");
  ASSERT_TRUE(copied.ok()) << copied.error.message;
  EXPECT_EQ(dir.read("notes copy.txt"), "original");

  auto clash = files::copy_file_to_new(dir.path(), dir / "notes.txt", dir / "taken.txt");
  EXPECT_EQ(clash.error.kind, FileOpErrorKind::AlreadyExists);
  EXPECT_EQ(dir.read("taken.txt"), "mine");

  auto missing = files::copy_file_to_new(dir.path(), dir / "ghost.txt", dir / "ghost copy.txt");
  EXPECT_EQ(missing.error.kind, FileOpErrorKind::System);
  EXPECT_FALSE(missing.error.message.empty());
}

// Duplicating a named pipe would wait for a writer, a device read without
// end: both are refused at once, and nothing is left under the new name.
// A copied file keeps its permission bits.
TEST(CopyFileToNew, RefusesWhatIsNotARegularFileAndKeepsBits) {
  TempDir dir;
  orvek::test::SpecialFiles special(dir.path());
  ASSERT_TRUE(special.made());
  for (const std::string& name : {std::string("pipe"), std::string("socket")}) {
    // Opening a pipe for reading normally blocks until a writer comes, so a missing check would
    // show as a hanging test and not as a failed one.
    auto copied = files::copy_file_to_new(dir.path(), dir / name, dir / (name + " copy"));
    ASSERT_FALSE(copied.ok()) << name;
    EXPECT_EQ(copied.error.message, "not a regular file") << name;
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / (name + " copy")))) << name;
  }
  const auto script = dir.write("run.sh", "#!/bin/sh\n");
  // These are mode 0740. A file created with the usual 0666 less the umask has no execute bit, so
  // the bits can match only if they were carried over.
  stdfs::permissions(script, stdfs::perms::owner_all | stdfs::perms::group_read);
  auto copied = files::copy_file_to_new(dir.path(), script, dir / "run copy.sh");
  ASSERT_TRUE(copied.ok()) << copied.error.message;
  EXPECT_EQ(dir.read("run copy.sh"), "#!/bin/sh\n");
  EXPECT_EQ(stdfs::status(dir / "run copy.sh").permissions(), stdfs::perms::owner_all | stdfs::perms::group_read);
}

// A second link would send edits of "the copy" to the original: a link to
// a file of the project is copied as that file, a file of its own. One that
// leads anywhere else is refused, and what it leads to is never read.
TEST(CopyFileToNew, ALinkToAFileInsideIsCopiedAsThatFile) {
  TempDir dir;
  dir.write("notes.txt", "N");
  dir.write("sub/deep.txt", "D");
  // Four link shapes: relative in the same folder, absolute into the project, a link to a link,
  // and one with "..". The last is resolved from the link's own folder, so "../notes.txt" in "sub"
  // is the "notes.txt" at the root.
  stdfs::create_symlink("notes.txt", dir / "near");
  stdfs::create_symlink(dir / "sub/deep.txt", dir / "absolute");
  stdfs::create_symlink("near", dir / "chain");
  stdfs::create_symlink("../notes.txt", dir / "sub/up");
  struct Case {
    const char* link;
    const char* copy;
    const char* original;
  } cases[] = {{"near", "near copy", "notes.txt"},
               {"absolute", "absolute copy", "sub/deep.txt"},
               {"chain", "chain copy", "notes.txt"},
               {"sub/up", "sub/up copy", "notes.txt"}};
  for (const auto& c : cases) {
    const std::string before = dir.read(c.original);
    const stdfs::path link_text = stdfs::read_symlink(dir / c.link);
    auto copied = files::copy_file_to_new(dir.path(), dir / c.link, dir / c.copy);
    ASSERT_TRUE(copied.ok()) << c.link << ": " << copied.error.message;
    // This has to stop the test: were the copy a link, the write below would go through it and
    // change the original.
    ASSERT_FALSE(stdfs::is_symlink(stdfs::symlink_status(dir / c.copy))) << c.copy;
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(dir / c.copy))) << c.copy;
    EXPECT_EQ(dir.read(c.copy), before) << c.copy;
    dir.write(c.copy, "edited copy");
    EXPECT_EQ(dir.read(c.original), before) << "an edit of " << c.copy << " stays in the copy";
    EXPECT_EQ(stdfs::read_symlink(dir / c.link), link_text) << c.link;
  }

  // A link at the destination takes the name, even though it leads to a valid file; it is neither
  // followed nor replaced.
  stdfs::create_symlink("notes.txt", dir / "taken");
  auto clash = files::copy_file_to_new(dir.path(), dir / "near", dir / "taken");
  EXPECT_EQ(clash.error.kind, FileOpErrorKind::AlreadyExists);
  EXPECT_EQ(stdfs::read_symlink(dir / "taken"), "notes.txt");
}

TEST(CopyFileToNew, ALinkLeadingOutNowhereOrToAFolderIsRefusedAndSaysWhich) {
  TempDir outside, dir;
  outside.write("settings.toml", "api_key = \"sk-secret\"\n");
  dir.write("sub/a.txt", "A");
  stdfs::create_symlink(outside / "settings.toml", dir / "settings.toml");
  // Climbs from the project to its parent and down into the other temporary folder, which reaches
  // the file if both folders share a parent.
  stdfs::create_symlink("../" + outside.path().filename().string() + "/settings.toml", dir / "relative.toml");
  // The target is both outside and a folder. The expected answer is the one about leading outside,
  // so that finding comes before the one about folders.
  stdfs::create_symlink(outside.path(), dir / "outfolder");
  stdfs::create_symlink("gone.txt", dir / "dangling");
  stdfs::create_symlink("sub", dir / "folder");
  // A link can be made before its target exists, so the pair can be closed into a loop: a leads to
  // b and b back to a.
  stdfs::create_symlink("loop-b", dir / "loop-a");
  stdfs::create_symlink("loop-a", dir / "loop-b");
  const std::string out = " is a link that leads outside the project; only a link to a file inside it can be duplicated";
  struct Case {
    const char* link;
    std::string says;
  } cases[] = {{"settings.toml", out},
               {"relative.toml", out},
               {"outfolder", out},
               {"dangling", " is a link whose target is missing"},
               {"folder", " is a link to a folder; only files can be duplicated"},
               {"loop-a", " is a link that leads round in a loop"}};
  for (const auto& c : cases) {
    const stdfs::path copy = dir / (std::string(c.link) + " copy");
    auto copied = files::copy_file_to_new(dir.path(), dir / c.link, copy);
    ASSERT_FALSE(copied.ok()) << c.link;
    EXPECT_EQ(copied.error.message, (dir / c.link).string() + c.says) << c.link;
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(copy))) << c.link;
  }
  // Looks through the whole project for a leftover copy in any subfolder. The iterator does not
  // enter linked folders by default, so "outfolder" is not searched.
  for (const auto& entry : stdfs::recursive_directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(" copy")) << entry.path();
  }
  EXPECT_EQ(outside.read("settings.toml"), "api_key = \"sk-secret\"\n");
}

// A folder the explorer showed closed became a link to a folder outside (a
// checkout of a branch holding such a link does this). Opening it lists
// nothing from outside, and no operation on a path through it reaches out.
TEST(ExplorerBeneath, AFolderThatBecameALinkLeadsNothingOut) {
  TempDir outside, dir;
  outside.write("victim.txt", "outside bytes");
  outside.write("inner/kept.txt", "kept");
  dir.write("sub/mine.txt", "mine");
  dir.write("top.txt", "top");
  stdfs::remove_all(dir / "sub");
  stdfs::create_directory_symlink(outside.path(), dir / "sub");

  auto listed = files::list_directory(dir.path(), dir / "sub");
  EXPECT_FALSE(listed.ok());
  // Here the link is a middle part of the path and not its end, and a trailing slash must not
  // change the answer.
  for (const char* inside : {"sub/inner", "sub/inner/"}) {
    auto deeper = files::list_directory(dir.path(), dir / inside);
    ASSERT_FALSE(deeper.ok()) << inside;
    EXPECT_NE(deeper.error().find("leads out of it"), std::string::npos) << deeper.error();
  }
  EXPECT_FALSE(files::is_real_folder(dir.path(), dir / "sub"));
  // "inner" is a real folder at the far end, but the way to it runs through the link, so the
  // answer is still no.
  EXPECT_FALSE(files::is_real_folder(dir.path(), dir / "sub/inner"));

  const stdfs::path victim = dir / "sub/victim.txt";
  struct Case {
    const char* what;
    files::FileOpResult result;
  };
  // Filling this array runs all ten operations from top to bottom, before the loop looks at the
  // first result. The last one has no link in its path: it names a place outside the root
  // directly.
  const Case cases[] = {
      {"delete", files::delete_entry(dir.path(), victim)},
      {"delete folder", files::delete_entry(dir.path(), dir / "sub/inner")},
      {"rename", files::rename_entry(dir.path(), victim, "renamed.txt")},
      {"rename into", files::rename_entry(dir.path(), dir / "sub/inner", "x")},
      {"new file", files::create_file(dir.path(), dir / "sub", "new.txt")},
      {"new folder", files::create_folder(dir.path(), dir / "sub/inner", "new")},
      {"duplicate", files::copy_file_to_new(dir.path(), victim, dir / "sub/victim copy.txt")},
      {"duplicate out", files::copy_file_to_new(dir.path(), dir / "top.txt", dir / "sub/top copy.txt")},
      {"duplicate in", files::copy_file_to_new(dir.path(), victim, dir / "victim copy.txt")},
      {"outside the root", files::delete_entry(dir.path(), outside / "victim.txt")},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.what;
    // EXDEV is the errno that Linux's openat2 also gives for a path leaving the folder it was told
    // to stay beneath; here it marks every such refusal.
    EXPECT_EQ(c.result.error.os_error, EXDEV) << c.what;
    EXPECT_NE(c.result.error.message.find("leads out of it"), std::string::npos) << c.what;
  }
  EXPECT_EQ(outside.read("victim.txt"), "outside bytes");
  EXPECT_EQ(outside.read("inner/kept.txt"), "kept");
  // The three are "victim.txt", "inner" and "inner/kept.txt". A fourth would mean that something
  // was created or copied through the link.
  EXPECT_EQ(std::distance(stdfs::recursive_directory_iterator(outside.path()), stdfs::recursive_directory_iterator()),
            3);
  EXPECT_FALSE(stdfs::exists(dir / "victim copy.txt"));

  // The link itself is what the explorer shows, and what it deletes.
  auto top = files::list_directory(dir.path(), dir.path());
  ASSERT_TRUE(top.ok()) << top.error();
  EXPECT_EQ(names_of(top.value()), (std::vector<std::string>{"sub", "top.txt"}));
  // A link as the last part of the path is itself an entry of the project, so deleting it is
  // allowed and leaves its target alone.
  ASSERT_TRUE(files::delete_entry(dir.path(), dir / "sub").ok());
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "sub")));
  EXPECT_EQ(outside.read("victim.txt"), "outside bytes");
}

// Duplicating a sparse file of 8 GiB copies its few blocks of data, not
// 8 GiB of zeros.
TEST(CopyFileToNew, KeepsTheHolesOfASparseFile) {
  TempDir dir;
  // 8 << 30 is 8,589,934,592, too large for a 32-bit int, hence the wide type before the shift.
  constexpr std::uintmax_t kSize = std::uintmax_t{8} << 30;
  const stdfs::path image = dir.write("disk.img", "header");
  // Growing the file writes no data: beyond the six bytes of "header" it is one hole, if the file
  // system supports holes.
  stdfs::resize_file(image, kSize);
  auto copied = files::copy_file_to_new(dir.path(), image, dir / "disk copy.img");
  ASSERT_TRUE(copied.ok()) << copied.error.message;
  EXPECT_EQ(stdfs::file_size(dir / "disk copy.img"), kSize);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "disk copy.img").c_str(), &st), 0);
  // st_blocks counts units of 512 bytes, whatever the file system's block size. The file size
  // would say 8 GiB either way, so the space taken is what tells: below 1 MiB, or 2048 units.
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
}
