/*
 * Checks that a folder reader hands out each entry once with its kind, survives being moved, and
 * opens child folders without following links. The list helper drains a reader into a map, which
 * the tests compare with what they put on disk.
 */
#include "platform/dir_reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.hpp"

namespace p = orvek::platform;
namespace stdfs = std::filesystem;

namespace {

std::map<std::string, p::EntryKind> list(p::DirReader& reader, int& error) {
  std::map<std::string, p::EntryKind> out;
  // emplace reports a name that is already there; without that check the map would silently
  // swallow a repeated entry.
  while (auto entry = reader.next(error)) {
    EXPECT_TRUE(out.emplace(std::string(entry->name), entry->kind).second) << "twice: " << entry->name;
  }
  return out;
}

// A folder far larger than one batch from the system: every entry comes
// exactly once, with its kind, and "." and ".." never.
TEST(DirReader, ListsAFolderSpanningManyBatches) {
  orvek::test::TempDir dir;
  std::map<std::string, p::EntryKind> expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "entry-with-a-rather-long-name-to-fill-batches-" + std::to_string(i);
    // Of the 3000 entries, 30 become folders (7, 107, ...), 30 links (8, 108, ...) and 2940 files.
    if (i % 100 == 7) {
      stdfs::create_directory(dir / name);
      expected[name] = p::EntryKind::Directory;
    } else if (i % 100 == 8) {
      // The target does not exist, so the kind has to come from the link itself.
      stdfs::create_symlink("nowhere", dir / name);
      expected[name] = p::EntryKind::Symlink;
    } else {
      dir.write(name, "x");
      expected[name] = p::EntryKind::File;
    }
  }
  auto reader = p::DirReader::open(dir.path());
  ASSERT_TRUE(reader.ok()) << reader.error();
  // Starts at -1, so the 0 expected below shows that the reader has set it.
  int error = -1;
  EXPECT_EQ(list(reader.value(), error), expected);
  EXPECT_EQ(error, 0);
  // At the end it stays at the end.
  EXPECT_FALSE(reader->next(error).has_value());

  // A reader moved half way through goes on where it was.
  auto again = p::DirReader::open(dir.path());
  ASSERT_TRUE(again.ok());
  std::map<std::string, p::EntryKind> seen;
  for (int i = 0; i < 1500; ++i) {
    auto entry = again->next(error);
    ASSERT_TRUE(entry.has_value());
    seen.emplace(std::string(entry->name), entry->kind);
  }
  // Entries fetched from the system but not yet handed out must move along, or the joined map
  // would lack them.
  p::DirReader moved = std::move(again.value());
  auto rest = list(moved, error);
  seen.insert(rest.begin(), rest.end());
  EXPECT_EQ(seen, expected);
}

TEST(DirReader, ChildrenOpenByNameButNeverThroughALink) {
  orvek::test::TempDir dir;
  dir.write("real/inner.txt", "x");
  // The link leads to the very folder that opens under its own name, so being a link is the only
  // reason to refuse it.
  stdfs::create_directory_symlink(dir / "real", dir / "link");
  auto reader = p::DirReader::open(dir.path());
  ASSERT_TRUE(reader.ok());
  auto child = reader->open_child("real");
  ASSERT_TRUE(child.ok()) << child.error();
  int error = 0;
  EXPECT_EQ(list(child.value(), error), (std::map<std::string, p::EntryKind>{{"inner.txt", p::EntryKind::File}}));
  EXPECT_FALSE(reader->open_child("link").ok());
  auto missing = reader->open_child("absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("absent"), std::string::npos) << missing.error();
  EXPECT_FALSE(p::DirReader::open(dir / "absent").ok());
  EXPECT_FALSE(p::DirReader::open(dir / "real/inner.txt").ok());
}

}  // namespace
