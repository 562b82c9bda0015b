#include "markdown.hpp"

#include <gtest/gtest.h>


#include "support/scoped_env.hpp"

using namespace orvek::console;

namespace {
std::string plain(const std::string& line, bool& code) {
  auto r = render_markdown(line, code, false, true);
  return r ? *r : "<none>";
}
std::string colored(const std::string& line) {
  bool code = false;
  auto r = render_markdown(line, code, true, true);
  return r ? *r : "<none>";
}
std::string rule(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\u2500";
  return s;
}
}  // namespace

TEST(Markdown, LinesWithColourOff) {
  {
    const orvek::test::ScopedEnv columns("COLUMNS", "40");
    const std::pair<std::string, std::string> cases[] = {
        {"#Title", "#Title"},
        {"####### x", "####### x"},
        {"# **Title**", "**Title**"},
        {"### **x**", "x"},
        {"***", rule(40)},
        {"-*_", rule(40)},
        {"* * *", "\u2022 * *"},
        {"  - nested", "  \u25E6 nested"},
        {" - item", " \u2022 item"},
        {"3. third", "3. third"},
        {"1.", "1."},
        {">quote", ">quote"},
        {"> quote", "\u2502 quote"},
        {"|---|:---:|", "|" + rule(3) + "|" + rule(5) + "|"},
        {"| a || b |", "\u2502 a \u2502  \u2502 b \u2502"},
        {"**bold** and `code`", "bold and code"},
        {"*a *b*", "*a b"},
        {"2 * 3", "2 * 3"},
        {"   ", ""},
        {"  indented text  ", "  indented text"},
    };
    for (const auto& [in, want] : cases) {
      // A fresh flag for each case keeps a line from changing how the next one is read.
      bool code = false;
      EXPECT_EQ(plain(in, code), want) << in;
    }
  }
  // The rule is 40 long at 40 columns but 60 at 100, so it does not simply follow the width.
  const orvek::test::ScopedEnv columns("COLUMNS", "100");
  bool code = false;
  EXPECT_EQ(plain("---", code), rule(60));
}

TEST(Markdown, FencesCarryTheCodeFlag) {
  bool code = false;
  EXPECT_EQ(plain("```python", code), "<none>");
  EXPECT_TRUE(code);
  // Inside a fence the line keeps its own two spaces, gets four more in front, and its stars stay
  // as text.
  EXPECT_EQ(plain("  x = **1**", code), "      x = **1**");
  EXPECT_EQ(plain("  ```", code), "<none>");
  EXPECT_FALSE(code);
  bool c2 = false;
  // The assignment yields c2 itself, so the flag is set to true and the same variable is passed by
  // reference.
  auto r = render_markdown("def f(): pass", c2 = true, true, true);
  EXPECT_EQ(*r, "    \x1b[36mdef f(): pass\x1b[0m");
}

TEST(Markdown, StylesWithColourOn) {
  // The colour wraps the bold span, so two resets follow each other at the end.
  EXPECT_EQ(colored("# T"), "\x1b[38;2;220;141;31m\x1b[1mT\x1b[0m\x1b[0m");
  EXPECT_EQ(colored("## T"), "\x1b[1mT\x1b[0m");
  EXPECT_EQ(colored("| a | **b** |"),
            "\x1b[2m\u2502\x1b[0m a \x1b[2m\u2502\x1b[0m \x1b[1mb\x1b[0m \x1b[2m\u2502\x1b[0m");
  EXPECT_EQ(colored("- `x`"), "\x1b[38;2;220;141;31m\u2022\x1b[0m \x1b[36mx\x1b[0m");
  EXPECT_EQ(colored("12. y"), "\x1b[38;2;220;141;31m12.\x1b[0m y");
}

TEST(Markdown, InlineSpanEdges) {
  EXPECT_EQ(render_inline("****", false), "");
  EXPECT_EQ(render_inline("a `unclosed", false), "a `unclosed");
  EXPECT_EQ(render_inline("``", true), "\x1b[36m\x1b[0m");
  EXPECT_EQ(render_inline("**x", false), "**x");
  EXPECT_EQ(render_inline("*x*", true), "\x1b[1mx\x1b[0m");
  EXPECT_EQ(render_inline("**", false), "**");
  EXPECT_EQ(render_inline("\xC3\xA9*\xC3\xA9*", false), "\xC3\xA9\xC3\xA9");
}
