/*
 * Checks the UTF-8 helpers: validity, lossy decoding, cuts at character boundaries, trimming and
 * lower-casing. Bytes are written as escapes so that broken sequences can be given exactly.
 * Boundary positions and cut limits count bytes, while take_chars and char_count count code
 * points.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace u = orvek::utf8;

TEST(Utf8, ValidityAndLossyDecoding) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  const std::string R = "\xEF\xBF\xBD";
  // Each maximal broken part becomes one U+FFFD. E2 82 is a valid start and gives one, while A0
  // cannot follow ED, so ED A0 80 gives three.
  const Case cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF" "b", false, "a" + R + "b"},
      {"\xC0\xAF", false, R + R},                       // overlong
      {"\xED\xA0\x80", false, R + R + R},               // surrogate
      {"\xF4\x90\x80\x80", false, R + R + R + R},       // past U+10FFFF
      {"\xE2\x82", false, R},                           // truncated: one maximal subpart
      {"\xE2\x82" "x", false, R + "x"},
      {"\xF0\x9F\x98", false, R},
      {R, true, R},                                     // a real U+FFFD stays one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u::is_valid(c.in), c.valid) << c.in;
    EXPECT_EQ(u::decode_lossy(c.in), c.lossy) << c.in;
  }
}

TEST(Utf8, BoundariesAndCuts) {
  // The literal is split before b, a hex digit that would otherwise join the escape before it.
  const std::string s = "a\xC3\xA9\xE2\x82\xAC" "b";  // a é € b: bytes 0,1-2,3-5,6
  EXPECT_EQ(u::floor_boundary(s, 2), 1u);
  EXPECT_EQ(u::floor_boundary(s, 3), 3u);
  EXPECT_EQ(u::ceil_boundary(s, 4), 6u);
  EXPECT_EQ(u::floor_boundary(s, 100), s.size());
  // A cut at 5 would split €, which starts at byte 3, so it falls back to 3.
  EXPECT_EQ(u::cut_bytes(s, 5), "a\xC3\xA9");
  EXPECT_EQ(u::cut_bytes(s, 0), "");
  EXPECT_EQ(u::take_chars(s, 2), "a\xC3\xA9");
  EXPECT_EQ(u::take_chars(s, 10), s);
  EXPECT_EQ(u::char_count(s), 4u);
}

TEST(Utf8, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(u::trim(" \t\n x y \r\n"), "x y");
  EXPECT_EQ(u::trim("\xC2\xA0" "x" "\xE3\x80\x80"), "x");        // NBSP and ideographic space
  EXPECT_EQ(u::trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");    // zero-width space is not White_Space
  EXPECT_EQ(u::trim_start("  a "), "a ");
  EXPECT_EQ(u::trim_end("  a \xE2\x80\xA8"), "  a");
  EXPECT_EQ(u::trim("   "), "");
  EXPECT_EQ(u::trim_end("a\xFF "), "a\xFF");  // a broken byte is not white space
}

TEST(Utf8, LowerCasing) {
  EXPECT_EQ(u::to_lower("HeLLo"), "hello");
  EXPECT_EQ(u::to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");        // ÉTÉ
  EXPECT_EQ(u::to_lower("\xD0\x9F\xD0\xA0\xD0\x98"), "\xD0\xBF\xD1\x80\xD0\xB8");  // ПРИ
  // Only A to Z change here; É keeps its bytes.
  EXPECT_EQ(u::ascii_lower("\xC3\x89" "AB"), "\xC3\x89" "ab");
  EXPECT_TRUE(u::equals_ignore_ascii_case("PriMary", "primary"));
  EXPECT_FALSE(u::equals_ignore_ascii_case("primary ", "primary"));
}
