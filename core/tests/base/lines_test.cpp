#include "base/lines.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvek {
namespace {

TEST(SplitLines, LineBreaksAndCarriageReturns) {
  using Lines = std::vector<std::string_view>;
  struct Case {
    std::string_view text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"one", {"one"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo\r\n\r\n", {"one", "two", ""}},
      {"a\n\nb", {"a", "", "b"}},
      // Only a carriage return before a line feed ends a line.
      {"a\rb\nc\r", {"a\rb", "c\r"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << std::string(c.text);
}

}  // namespace
}  // namespace orvek
