// Packing parts into an archive and putting it in place in one step.
#include "documents/package_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/zip_package.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::documents;
using ::testing::StartsWith;

TEST(PackageWriter, PartsInOrderUnderTheirNames) {
  test::TempDir dir;
  // The folders "new/folder" do not exist yet, so the writer has to create them, and the
  // apostrophe must reach the file name unchanged.
  const auto path = dir / "new/folder/it's.pptx";
  // The parts cover a nested path, a long text ending in a multi-byte character, and a part with
  // no content at all.
  const std::vector<PackagePart> parts = {
      {"[Content_Types].xml", "<Types/>"},
      {"ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"},
      {"ppt/slides/slide1.xml", std::string(200000, 'x') + "é"},
      {"empty.xml", ""},
  };
  ASSERT_TRUE(write_zip_package(path, parts).ok());
  auto package = Package::open(path);
  ASSERT_TRUE(package.ok()) << package.error();
  // The archive must list the parts in the order given, not sorted.
  EXPECT_EQ(package->entries(), (std::vector<std::string>{"[Content_Types].xml", "ppt/slides/_rels/slide1.xml.rels",
                                                          "ppt/slides/slide1.xml", "empty.xml"}));
  for (const auto& part : parts) EXPECT_EQ(package->read(part.name).value(), part.content) << part.name;
  // Deflated, and nothing left beside the target.
  EXPECT_LT(std::filesystem::file_size(path), 10000u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(PackageWriter, ReplacesWholeOrLeavesAlone) {
  test::TempDir dir;
  // The old file is far larger than the new archive, so the size check below fails if any long
  // tail of the old bytes stays behind.
  const auto path = dir.write("deck.pptx", std::string(300000, 'o'));
  ASSERT_TRUE(write_zip_package(path, {{"a.xml", "<a/>"}}).ok());
  EXPECT_LT(std::filesystem::file_size(path), 1000u);
  EXPECT_EQ(read_package_part(path, "a.xml").value(), "<a/>");

  // A folder stands where the document should go: refused, and kept as it was.
  std::filesystem::create_directories(dir / "taken.docx/inside");
  // The target is a folder with something in it, which a plain file cannot replace by renaming.
  const Status failed = write_zip_package(dir / "taken.docx", {{"a.xml", "<a/>"}});
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), StartsWith("could not write the document: "));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.docx/inside"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before comparing. Exactly two
  // names means the failed write left no partial file beside its target.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"deck.pptx", "taken.docx"}));
}
