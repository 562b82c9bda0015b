/*
 * Checks three helpers against literal inputs: one counts lines that open with a numeric
 * character, one counts slides whose notes hold something other than white space, and one reads
 * labelled min and max bounds out of JSON arguments. The bounds are read in two ways, from a whole
 * argument object and step by step through a cursor over the bare array.
 */
#include "tools/counting_steps.hpp"

#include <gtest/gtest.h>

using namespace orvek;
using tools::NumericExpectation;

TEST(CountNumberedLines, CountsLinesThatBeginWithANumericCharacter) {
  struct Case {
    const char* text;
    std::size_t want;
  };
  // Only the first character of a line decides, so an indented number does not count. "Sources\n1
  // a\nb2\n10 c" gives 2, from "1 a" and "10 c". The literals split before a 1 must stay split, or
  // the hex escape would swallow that digit.
  const Case cases[] = {
      {"", 0},
      {"1. a\n\n2. b", 2},
      {"1. a\n\n2. b\n", 2},
      {"\n\n\n", 0},
      {" 1. indented", 0},
      {"\t2. tabbed", 0},
      {"\xC2\xB2 superscript two", 1},          // U+00B2, category No
      {"\xD9\xA3 Arabic-Indic three", 1},       // U+0663, Nd
      {"\xE2\x85\xA0 Roman numeral one", 1},    // U+2160, Nl
      {"\xE2\x91\xA0 circled one", 1},          // U+2460, No
      {"# Sources\n[1] x\n(2) y\n- 3 z", 0},
      {"Sources\n1 a\nb2\n10 c", 2},
      {"\xCC\x81" "1 combining mark first", 0},  // U+0301, a mark
      {"\xFF" "1 broken byte", 0},
      {"1\r\n2\r\n", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(tools::count_numbered_lines(c.text), c.want) << c.text;
}

TEST(CountSlidesWithNotes, CountsSlidesWithVisibleNotes) {
  struct Slide {
    std::string title;
    std::string notes;
  };
  EXPECT_EQ(tools::count_slides_with_notes(std::vector<Slide>{}), 0u);
  const std::vector<Slide> slides{
      {"a", ""},
      {"b", " \t\n\r "},
      {"c", "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"},  // no-break space, ideographic space, line separator
      {"d", "x"},
      {"e", "  say hello \n"},
      {"f", "\xE2\x80\x8B"},  // zero-width space is not white space
  };
  // The three are d, e and f.
  EXPECT_EQ(tools::count_slides_with_notes(slides), 3u);
}

TEST(NumericExpectations, ReadsQualifyingItemsInOrder) {
  struct Case {
    const char* input;
    std::vector<NumericExpectation> want;
  };
  // An item needs a string label that is not blank, and the label keeps its spaces. A bound that
  // is not a number is left unset without dropping its item.
  const Case cases[] = {
      {R"({"measure":[{"label":"FPS","min":30}]})", {{"FPS", 30.0, std::nullopt}}},
      {R"({"measure":[{"label":"  "},{"label":5},"FPS",{"label":"Load","max":2.5}]})", {{"Load", std::nullopt, 2.5}}},
      {R"({"measure":[{"label":"FPS","min":"30","max":null}]})", {{"FPS", std::nullopt, std::nullopt}}},
      {R"({"measure":[{"label":" FPS ","min":-3,"max":18446744073709551615}]})",
       {{" FPS ", -3.0, 18446744073709551615.0}}},
      {R"({"measure":[{"min":1},{"label":"a","min":1},[],{"label":"b","max":0}]})",
       {{"a", 1.0, std::nullopt}, {"b", std::nullopt, 0.0}}},
      {R"({"measure":[]})", {}},
      {R"({"measure":{"label":"FPS"}})", {}},
      {R"({"url":"u"})", {}},
      {R"([{"label":"FPS"}])", {}},
      {R"("measure")", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::numeric_expectations_arg(json::parse_value(c.input).value()), c.want) << c.input;
  }
}

TEST(NumericExpectations, CursorStopsBehindEachItemItReturns) {
  const JsonValue items = JsonValue::parse(R"([{"label":"a"}, 1, {"label":"b","min":0.5}])");
  tools::NumericExpectationCursor cursor(items);
  auto first = tools::next_numeric_expectation(cursor);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->label, "a");
  auto second = tools::next_numeric_expectation(cursor);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->label, "b");
  EXPECT_EQ(second->min, 0.5);
  EXPECT_FALSE(tools::next_numeric_expectation(cursor).has_value());
  // A finished cursor stays finished when asked again.
  EXPECT_FALSE(tools::next_numeric_expectation(cursor).has_value());
}
