/*
 * Checks how parts are listed in and read from zipped office documents, on small archives that
 * make_zip writes into a temporary folder. Some tests use the one-shot functions that take a path,
 * others open a Package once and read several parts from it. Contents must come back as UTF-8
 * whatever encoding they were stored in. Failures are checked by their message, since that is what
 * tells the reader of the error what went wrong.
 */
#include "documents/zip_package.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "zip_maker.hpp"

using namespace orvek;
using namespace orvek::documents;
using test::make_zip;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Writes the low byte first whatever the machine's own byte order, so U+00FC becomes FC 00. It
// adds no byte order mark; callers put that in front.
std::string utf16le(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

}  // namespace

TEST(ZipPackage, ListsEntriesInArchiveOrderWithFolders) {
  test::TempDir dir;
  const auto path = dir / "p.docx";
  // The names are deliberately out of alphabetical order, so a sorted listing would fail.
  make_zip(path, {{"z.xml", "z"}, {"word/", ""}, {"word/document.xml", "d"}, {"a.xml", ""}});
  auto entries = list_package_entries(path);
  ASSERT_TRUE(entries.ok()) << entries.error();
  EXPECT_THAT(entries.value(), ElementsAre("z.xml", "word/", "word/document.xml", "a.xml"));
}

TEST(ZipPackage, ReadsTheFirstEntryMatchingWithoutRegardToCase) {
  test::TempDir dir;
  const auto path = dir / "p.docx";
  make_zip(path, {{"Word/Document.XML", "first"}, {"word/document.xml", "second"}, {"empty.xml", ""}});
  EXPECT_EQ(read_package_part(path, "word/document.xml").value(), "first");
  // An empty part is a success with empty text, unlike a missing one, which is an error.
  EXPECT_EQ(read_package_part(path, "EMPTY.xml").value(), "");
  auto missing = read_package_part(path, "content.xml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "that file isn't a readable Open XML document");
}

TEST(ZipPackage, ByteOrderMarksChooseTheEncoding) {
  test::TempDir dir;
  const auto path = dir / "p.docx";
  // The last character lies beyond U+FFFF and takes two UTF-16 units, so the reader has to join a
  // surrogate pair.
  const std::u16string text = u"<t>Gr\u00FC\u00DFe \U0001F600</t>";
  std::string be;
  for (const char16_t unit : text) {
    be.push_back(static_cast<char>(unit >> 8));
    be.push_back(static_cast<char>(unit & 0xFF));
  }
  // The length is given because the literal holds zero bytes. This mark begins with FF FE, the
  // whole UTF-16 mark, so the longer one has to be tried first.
  std::string utf32le("\xFF\xFE\x00\x00", 4);
  for (const char32_t cp : std::u32string(U"<t>\u00FC</t>")) {
    for (int k = 0; k < 4; ++k) utf32le.push_back(static_cast<char>((cp >> (8 * k)) & 0xFF));
  }
  make_zip(path, {{"utf8bom.xml", "\xEF\xBB\xBF<t>\xC3\xBC</t>"},
                  {"utf16le.xml", "\xFF\xFE" + utf16le(text)},
                  {"utf16be.xml", "\xFE\xFF" + be},
                  {"utf32le.xml", utf32le},
                  {"bad.xml", "ok \xFF end"},
                  {"lone.xml", "\xFF\xFE" + utf16le(u"a") + std::string("\x00\xD8", 2) + "b"}});
  Package package = Package::open(path).value();
  EXPECT_EQ(package.read("utf8bom.xml").value(), "<t>\xC3\xBC</t>");
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, and "\x9Fe" would be read as one number.
  EXPECT_EQ(package.read("utf16le.xml").value(), "<t>Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80</t>");
  EXPECT_EQ(package.read("utf16be.xml").value(), "<t>Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80</t>");
  EXPECT_EQ(package.read("utf32le.xml").value(), "<t>\xC3\xBC</t>");
  // Without a mark the bytes are taken as UTF-8, and the invalid one is replaced while the rest of
  // the text is kept.
  EXPECT_EQ(package.read("bad.xml").value(), "ok \xEF\xBF\xBD end");
  // A lone surrogate and a cut-off last unit each become U+FFFD.
  EXPECT_EQ(package.read("lone.xml").value(), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ZipPackage, DamagedArchivesSayWhy) {
  test::TempDir dir;
  const auto text = dir.write("not-a-zip.docx", "just some words, no archive here");
  auto listed = list_package_entries(text);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "could not read the document: Not a zip archive");

  // The end of the archive cut off: its directory is gone.
  const auto whole = dir / "whole.docx";
  std::string noise;
  // A fixed seed gives the same noise on every run. Noise hardly compresses, so the stored data
  // stays close to 4000 bytes and the offset used below falls well inside it.
  std::uint32_t state = 12345;
  for (int i = 0; i < 4000; ++i) {
    state = state * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(state >> 24));
  }
  make_zip(whole, {{"word/document.xml", noise}});
  std::string bytes = dir.read("whole.docx");
  // The closing record of a zip without a comment takes 22 bytes, so cutting 30 removes it and the
  // tail of the directory before it.
  dir.write("cut.docx", bytes.substr(0, bytes.size() - 30));
  auto cut = read_package_part(dir / "cut.docx", "word/document.xml");
  ASSERT_FALSE(cut.ok());
  EXPECT_THAT(cut.error(), StartsWith("could not read the document: "));

  // A flipped byte inside the compressed data fails the check on reading.
  const std::size_t body = bytes.find("word/document.xml") + 17 + 2000;
  bytes[body] = static_cast<char>(bytes[body] ^ 0x55);
  dir.write("flipped.docx", bytes);
  auto flipped = read_package_part(dir / "flipped.docx", "word/document.xml");
  ASSERT_FALSE(flipped.ok());
  EXPECT_THAT(flipped.error(), StartsWith("could not read the document: "));
}

TEST(ZipPackage, AnEntryThatUnpacksPastTheCapIsRefused) {
  test::TempDir dir;
  const auto path = dir / "bomb.docx";
  {
    // One byte over the cap, the smallest size that must be refused. The block frees this large
    // string before the reading starts.
    const std::string zeros(kPartSizeCap + 1, '\0');
    make_zip(path, {{"small.xml", "<t>ok</t>"}, {"word/document.xml", zeros}});
  }
  // Zeros pack very tightly, so the file itself is small and the refusal must come from the
  // unpacked size.
  EXPECT_LT(std::filesystem::file_size(path), 1'000'000u);
  Package package = Package::open(path).value();
  // The cap applies to a part when it is read: the package still opens, and its small part is
  // still readable.
  EXPECT_EQ(package.read("small.xml").value(), "<t>ok</t>");
  PartFailure why{};
  auto bomb = package.read("word/document.xml", &why);
  ASSERT_FALSE(bomb.ok());
  EXPECT_EQ(why, PartFailure::TooLarge);
  EXPECT_EQ(bomb.error(),
            "could not read the document: its part word/document.xml unpacks to more than 64 MB, far more than any "
            "real document holds, so it was not opened");
}
