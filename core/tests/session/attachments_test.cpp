#include "session/attachments.hpp"

#include <gtest/gtest.h>

#include <random>

#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::session;
using orvek::test::TempDir;

namespace {

// Makes a file of `size` bytes without writing them all.
std::filesystem::path sized_file(const TempDir& dir, const std::string& name, std::uintmax_t size) {
  // The empty file must exist before it can be resized. The added bytes read as zeros, so the size
  // limit can be tested with files over 100 MB.
  const auto p = dir.write(name, "");
  std::filesystem::resize_file(p, size);
  return p;
}

// The result is captured by value, so the reader stays usable after the argument is gone. It gives
// the same result for any path.
DocumentReader reader_giving(Result<std::string> result) {
  return [result](const std::filesystem::path&) { return result; };
}

}  // namespace

TEST(Attachments, KindByName) {
  // Case in the extension does not matter, and a name that is only ".png" counts as having no
  // extension. Similar types can differ: .cpp is a document while .hpp is unsupported.
  const struct {
    const char* path;
    AttachmentKind kind;
  } cases[] = {
      {"shot.png", AttachmentKind::Image},      {"photo.JPG", AttachmentKind::Image},
      {"a.jpeg", AttachmentKind::Image},        {"anim.gif", AttachmentKind::Image},
      {"pic.WebP", AttachmentKind::Image},      {"NOTES.MD", AttachmentKind::Document},
      {"report.docx", AttachmentKind::Document}, {"paper.pdf", AttachmentKind::Document},
      {"main.rs", AttachmentKind::Document},    {"App.Java", AttachmentKind::Document},
      {"setup.ps1", AttachmentKind::Document},  {"Cargo.toml", AttachmentKind::Document},
      {"x.cpp", AttachmentKind::Document},      {"x.hpp", AttachmentKind::Unsupported},
      {"bundle.zip", AttachmentKind::Unsupported}, {"Makefile", AttachmentKind::Unsupported},
      {".png", AttachmentKind::Unsupported},    {"image.bmp", AttachmentKind::Unsupported},
      {"..", AttachmentKind::Unsupported},      {"folder/", AttachmentKind::Unsupported},
  };
  for (const auto& c : cases) EXPECT_EQ(attachment_kind(c.path), c.kind) << c.path;
}

TEST(Attachments, ImageMediaTypeAndData) {
  TempDir dir;
  // The explicit length keeps the zero byte and the 0xFF after it; without it the string would end
  // after eight bytes.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
  const struct {
    const char* name;
    const char* media_type;
  } cases[] = {{"a.PNG", "image/png"}, {"b.JPEG", "image/jpeg"}, {"c.jpg", "image/jpeg"},
               {"d.webp", "image/webp"}, {"e.gif", "image/gif"},  {"f.bmp", "image/png"},
               {"noext", "image/png"}};
  // The media type follows the name, not the bytes: the same PNG signature is reported as
  // image/jpeg under c.jpg. An unknown or absent extension falls back to image/png.
  for (const auto& c : cases) {
    auto img = read_image_attachment(dir.write(c.name, bytes));
    ASSERT_TRUE(img.ok()) << c.name << ": " << img.error();
    EXPECT_EQ(img->media_type, c.media_type) << c.name;
    EXPECT_EQ(img->data_base64, "iVBORw0KGgoA/w==");
  }
}

TEST(Attachments, ImageSizeLimit) {
  TempDir dir;
  auto exact = read_image_attachment(sized_file(dir, "exact.png", 4'000'000));
  ASSERT_TRUE(exact.ok()) << exact.error();
  // Base64 turns each started group of 3 bytes into 4 characters: 4,000,000 bytes make 1,333,334
  // groups, so 5,333,336 characters.
  EXPECT_EQ(exact->data_base64.size(), 5'333'336u);

  const struct {
    const char* name;
    std::uintmax_t size;
    const char* shown;
  } refused[] = {{"over.png", 4'000'001, "4.0"}, {"big.jpg", 5'300'000, "5.3"}, {"huge.gif", 123'456'789, "123.5"}};
  for (const auto& c : refused) {
    const auto p = sized_file(dir, c.name, c.size);
    auto r = read_image_attachment(p);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), p.string() + " is " + c.shown +
                             "MB \xE2\x80\x94 too large to attach (limit 4MB). Crop or downscale it first.");
  }
}

TEST(Attachments, MissingImageGivesTheSystemError) {
  TempDir dir;
  auto r = read_image_attachment(dir / "gone.png");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(Attachments, Base64MatchesCoreutils) {
  std::mt19937 rng(8);
  std::vector<std::string> inputs = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  // The lengths leave every remainder modulo 3, so no padding, one "=" and two "=" are all
  // reached. The fixed seed repeats the same bytes on each run.
  for (std::size_t n : {1u, 2u, 3u, 57u, 58u, 59u, 1000u, 65537u}) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    inputs.push_back(s);
  }
  // RFC 4648 test vectors.
  const char* vectors[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
  // The first seven inputs pair with the vectors by index, so the random ones must stay behind
  // them.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(base64_encode(inputs[i]), vectors[i]);
  for (const auto& in : inputs) {
    const std::string ours = base64_encode(in);
    EXPECT_EQ(ours.size(), (in.size() + 2) / 3 * 4);
    // The tool wraps its output by default; -w0 turns that off so that the strings can match.
    const auto reference = test::run_reference("base64", {"-w0"}, in);
    if (!reference) GTEST_SKIP() << "base64 is not available";
    EXPECT_EQ(ours, *reference) << "length " << in.size();
  }
}

TEST(Attachments, DocumentBlock) {
  EXPECT_EQ(read_document_attachment("/p/notes.md", reader_giving(std::string("line one\nline two"))).value(),
            "--- Attached file: notes.md ---\nline one\nline two\n--- end of notes.md ---");
  EXPECT_EQ(read_document_attachment("/p/empty.txt", reader_giving(std::string())).value(),
            "--- Attached file: empty.txt ---\n\n--- end of empty.txt ---");
  EXPECT_EQ(read_document_attachment("/p/bad\xFFname.md", reader_giving(std::string("x"))).value(),
            "--- Attached file: bad\xEF\xBF\xBDname.md ---\nx\n--- end of bad\xEF\xBF\xBDname.md ---");

  auto failed = read_document_attachment("/p/scan.pdf", reader_giving(make_error("pdftotext is not installed")));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "pdftotext is not installed");

  // The reader is asked for the path as given.
  std::filesystem::path asked;
  (void)read_document_attachment("rel/a.csv", [&](const std::filesystem::path& p) -> Result<std::string> {
    asked = p;
    return std::string();
  });
  EXPECT_EQ(asked, "rel/a.csv");
}

TEST(Attachments, DocumentCutAtSixtyThousandCharacters) {
  const std::string ch = "\xC3\xA9";  // two bytes, one character
  std::string exact;
  // This makes 60,000 characters in 120,000 bytes, so a limit counted in bytes would already cut
  // the exact text.
  for (int i = 0; i < 60'000; ++i) exact += ch;
  const std::string header = "--- Attached file: long.txt ---\n";
  const std::string footer = "\n--- end of long.txt ---";

  EXPECT_EQ(read_document_attachment("long.txt", reader_giving(exact)).value(), header + exact + footer);
  // The one extra character is dropped and the notice takes its place, still ahead of the closing
  // line.
  EXPECT_EQ(read_document_attachment("long.txt", reader_giving(exact + "z")).value(),
            header + exact + "\n\xE2\x80\xA6 [truncated \xE2\x80\x94 attachment continues]" + footer);
}

TEST(Attachments, DocumentsAreReadThroughTheRealReader) {
  test::TempDir dir;
  const auto memo = dir.write("memo.rtf", "{\\rtf1\\ansi Hello\\par World}");
  EXPECT_EQ(read_document_attachment(memo).value(), "--- Attached file: memo.rtf ---\nHello\nWorld\n--- end of memo.rtf ---");
  auto old = read_document_attachment(dir.write("old.xls", "x"));
  ASSERT_FALSE(old.ok());
  EXPECT_EQ(old.error(),
            "`.xls` is the legacy binary format, which can't be read directly. Open it and save as .xlsx, then try "
            "again.");
}
