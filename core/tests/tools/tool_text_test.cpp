/*
 * Checks the small helpers that shorten tool output, count the changed lines of a diff and pick
 * arguments out of JSON input. The argument helpers answer a wrong type or a missing key with an
 * empty string or no value instead of failing, and the tests walk through such inputs one by one.
 */
#include "tools/tool_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tools/tool_args.hpp"

using namespace orvek::tools;
using orvek::JsonValue;

TEST(KeepTail, ShortTextUnchangedLongTextKeepsItsEnd) {
  EXPECT_EQ(keep_tail("short", 800), "short");
  std::string text;
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>('a' + i % 26));
  const std::string tail = keep_tail(text, 800);
  // 1000 bytes with a limit of 800 cut at offset 200. The ellipsis and newline are added on top of
  // the limit, not counted in it.
  EXPECT_EQ(tail, "\u2026\n" + text.substr(200));
  EXPECT_EQ(keep_tail(std::string(800, 'x'), 800), std::string(800, 'x'));
}

TEST(KeepTail, StartsOnACharacterBoundary) {
  // "é" is two bytes; a cut inside it moves forward to the next character.
  const std::string text = "\xC3\xA9\xC3\xA9\xC3\xA9";
  // Six bytes with a limit of 3 would start at offset 3, inside the second character, so the start
  // moves to 4 and two bytes remain. With a limit of 4 the start is offset 2, already a boundary.
  EXPECT_EQ(keep_tail(text, 3), "\u2026\n\xC3\xA9");
  EXPECT_EQ(keep_tail(text, 4), "\u2026\n\xC3\xA9\xC3\xA9");
}

TEST(CountDiffLines, HeadersAreNotChanges) {
  // Added lines come first in the counts, removed lines second.
  EXPECT_EQ(count_diff_lines("--- a/x\n+++ b/x\n-old\n+new\n+more\n"), (DiffLineCounts{2, 1}));
  // Hunk headers and context lines do not count, and the last line counts even without a line
  // break.
  EXPECT_EQ(count_diff_lines("--- a/x\r\n+++ b/x\r\n@@ -1 +1 @@\r\n ctx\r\n-a\r\n+b"), (DiffLineCounts{1, 1}));
  // Short lines are counted by their first byte even when they look like a header.
  EXPECT_EQ(count_diff_lines("+\n-\n++\n--\n\n"), (DiffLineCounts{2, 2}));
  EXPECT_EQ(count_diff_lines(""), (DiffLineCounts{0, 0}));
}

TEST(ToolArgs, StringArgOnlyTakesJsonStrings) {
  const JsonValue input = JsonValue::parse(R"({"a":"x","n":5,"z":null,"l":["x"],"o":{"k":"v"},"e":""})");
  EXPECT_EQ(string_arg(input, "a"), "x");
  // An empty string and a missing key give the same answer, so callers cannot tell them apart.
  for (const char* key : {"n", "z", "l", "o", "e", "missing"}) EXPECT_EQ(string_arg(input, key), "") << key;
  EXPECT_EQ(string_arg(JsonValue::parse(R"(["a"])"), "a"), "");
  EXPECT_EQ(string_arg(JsonValue("a"), "a"), "");
}

TEST(ToolArgs, PidMustBeANonNegativeInteger) {
  struct Case {
    const char* json;
    std::optional<std::uint32_t> pid;
  };
  const Case cases[] = {
      {R"({"pid":42})", 42u},           {R"({"pid":0})", 0u},
      {R"({"pid":4294967295})", 4294967295u},
      {R"({"pid":4294967296})", std::nullopt},
      {R"({"pid":"42"})", std::nullopt}, {R"({"pid":-1})", std::nullopt},
      {R"({"pid":4.5})", std::nullopt}, {R"({"pid":42.0})", std::nullopt},
      {R"({"pid":null})", std::nullopt}, {R"({})", std::nullopt},
      {R"([42])", std::nullopt},
  };
  // The JSON type decides, not the numeric value: 42.0 is refused although it is whole. 4294967296
  // is one past the 32-bit range and must give no value instead of wrapping to 0.
  for (const auto& c : cases) EXPECT_EQ(pid_arg(JsonValue::parse(c.json)), c.pid) << c.json;
}

TEST(ToolArgs, ExpectAsListOrSingleText) {
  const JsonValue single = JsonValue::parse(R"({"expect":"Welcome"})");
  const JsonValue number = JsonValue::parse(R"({"expect":3})");
  EXPECT_EQ(expect_arg(std::nullopt, single), (std::vector<std::string>{"Welcome"}));
  // A list that was already given wins over the `expect` text in the input.
  EXPECT_EQ(expect_arg(std::vector<std::string>{"a", "b"}, single), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(expect_arg(std::nullopt, number), std::nullopt);
  // Entries that are not strings are dropped and the rest keep their order.
  EXPECT_EQ(strings_from_values({JsonValue("a"), JsonValue(1), JsonValue(nullptr), JsonValue("b")}),
            (std::vector<std::string>{"a", "b"}));
}
