// The editor's text kept as lines in chunks: every edit must leave exactly
// the bytes a plain string would hold, whatever chunks it crosses, and
// equality must be byte equality however the two texts were built.
#include "app/text_buffer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "app/editor_text.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {
namespace {

// The reference: the same edit on a plain string, in characters.
std::string replaced(const std::string& text, std::size_t from, std::size_t to, const std::string& with) {
  return replace_char_range(text, from, to, with);
}

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + (i % 7 == 0 ? " \xC3\xA9\xF0\x9F\x98\x80" : "") + "\n";
  return text;
}

TEST(TextBuffer, EditsLeaveTheBytesAPlainStringWouldHold) {
  const struct {
    const char* name;
    std::size_t from, to;
    std::string with;
  } cases[] = {
      {"type at the start", 0, 0, "x"},
      {"a line break in a line", 3, 3, "\n"},
      {"join two lines", 6, 7, ""},
      {"replace across chunks", 100, 9000, "one\ntwo\r\nthree"},
      {"delete everything", 0, 1u << 30, ""},
      {"insert many lines", 5000, 5000, numbered_lines(3000)},
      {"past the end appends", 1u << 30, 1u << 30, "tail"},
      {"ends given backwards", 50, 40, "y"},
      {"beside a character above U+FFFF", 8, 9, "\xE2\x90\x8D"},
  };
  const std::string start = numbered_lines(2500);
  for (const auto& c : cases) {
    TextBuffer buffer;
    buffer = start;
    const std::uint64_t before = buffer.revision();
    buffer.replace(c.from, c.to, c.with);
    const std::string want = replaced(start, c.from, std::max(c.from, c.to), c.with);
    EXPECT_EQ(buffer.str(), want) << c.name;
    EXPECT_EQ(buffer.size(), want.size()) << c.name;
    EXPECT_EQ(buffer.line_count(), line_count(want)) << c.name;
    EXPECT_EQ(buffer.char_count(), utf8::char_count(want)) << c.name;
    EXPECT_TRUE(buffer == want) << c.name;
    EXPECT_NE(buffer.revision(), before) << c.name;
    ASSERT_TRUE(buffer.last_change()) << c.name;
    EXPECT_EQ(buffer.last_change()->before, before) << c.name;
  }
}

TEST(TextBuffer, RandomEditsMatchAPlainString) {
  std::mt19937 random(11);
  std::string plain = numbered_lines(1800);
  TextBuffer buffer;
  buffer = plain;
  const std::string pieces[] = {"", "a", "\n", "\r\n", "\xC3\xA9", "\xF0\x9F\x98\x80", "two\nlines\n", numbered_lines(40)};
  for (int step = 0; step < 400; ++step) {
    const std::size_t n = utf8::char_count(plain);
    std::size_t from = random() % (n + 1);
    std::size_t to = std::min(n, from + random() % 3000 * (random() % 4 == 0));
    const std::string& with = pieces[random() % std::size(pieces)];
    plain = replaced(plain, from, to, with);
    buffer.replace(from, to, with);
    ASSERT_EQ(buffer.size(), plain.size()) << step;
    if (step % 50 == 0) {
      ASSERT_EQ(buffer.str(), plain) << step;
    }
  }
  EXPECT_EQ(buffer.str(), plain);
  EXPECT_TRUE(buffer == plain);
}

TEST(TextBuffer, PlacesOffsetsAndSlices) {
  TextBuffer text;
  text = "ab\n\xC3\xA9\xF0\x9F\x98\x80z\n\nend";
  EXPECT_EQ(text.line_count(), 4u);
  EXPECT_EQ(text.line(1), "\xC3\xA9\xF0\x9F\x98\x80z");
  EXPECT_EQ(text.line(9), "");
  EXPECT_EQ(text.place_of(0), (TextBuffer::Place{0, 0}));
  EXPECT_EQ(text.place_of(2), (TextBuffer::Place{0, 2}));
  EXPECT_EQ(text.place_of(3), (TextBuffer::Place{1, 0}));
  EXPECT_EQ(text.place_of(5), (TextBuffer::Place{1, 2}));
  EXPECT_EQ(text.place_of(7), (TextBuffer::Place{2, 0}));
  EXPECT_EQ(text.place_of(99), (TextBuffer::Place{3, 3}));
  EXPECT_EQ(text.offset_of({1, 2}), 5u);
  EXPECT_EQ(text.offset_of({1, 50}), 6u);   // past the line's end: its end
  EXPECT_EQ(text.offset_of({50, 0}), 11u);  // past the last line: the text's end
  EXPECT_EQ(text.slice(1, 5), "b\n\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(text.slice(5, 2), "");
  text += "!";
  EXPECT_EQ(text.str(), "ab\n\xC3\xA9\xF0\x9F\x98\x80z\n\nend!");
  TextBuffer empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.line_count(), 1u);
  EXPECT_EQ(empty.place_of(3), (TextBuffer::Place{0, 0}));
}

TEST(TextBuffer, EqualityIsByteEqualityHoweverTheTextsWereBuilt) {
  const std::string text = numbered_lines(3000);
  TextBuffer read;
  read = text;
  TextBuffer typed;
  // The same text reached by edits, so its chunks fall elsewhere.
  typed = text.substr(0, 1000);
  typed += text.substr(1000);
  typed.replace(500, 500, "x");
  EXPECT_FALSE(typed == read);
  typed.replace(500, 501, "");
  EXPECT_TRUE(typed == read);
  EXPECT_TRUE(typed == read);  // asked again: the same answer from what it found
  // Same length, one byte apart, near the end: not equal.
  TextBuffer near = read;
  EXPECT_TRUE(near == read);
  const std::size_t end = near.char_count();
  near.replace(end - 2, end - 1, "Q");
  EXPECT_EQ(near.size(), read.size());
  EXPECT_FALSE(near == read);
  EXPECT_FALSE(near == text);
  std::ostringstream shown;
  shown << near;
  EXPECT_EQ(shown.str(), near.str());

  // A copy shares the text and keeps it whatever the original does next;
  // an edit taken back makes them equal again.
  TextBuffer saved = read;
  const std::string was = saved.slice(10, 20);
  read.replace(10, 20, "changed\nlines");
  EXPECT_EQ(saved.str(), text);
  EXPECT_FALSE(read == saved);
  read.replace(10, 10 + utf8::char_count("changed\nlines"), was);
  EXPECT_TRUE(read == saved);
  EXPECT_EQ(read.str(), text);
}

}  // namespace
}  // namespace orvek::desktop
