/*
 * Pins down how the context command's words become a target, a query, a budget and an output form,
 * without reading files. One table pairs argument lists with the complete expected result, so a
 * side effect on another field fails as well.
 */
#include "context_cmd.hpp"

#include <gtest/gtest.h>

namespace orvek::console {
namespace {

TEST(ContextArgs, ParserTable) {
  // The expected values follow the order target, query, budget and prompt. An untouched budget is
  // 8000.
  struct Case {
    std::vector<std::string> args;
    ContextArgs want;
  };
  using S = std::string;
  // A budget of 0 is raised to 1, unlike in ask, where it is kept. "--query=a=b" splits at the
  // first equals sign only. An empty query is still a query, but a trailing "--query" without a
  // value clears an earlier one. "--format markdown" consumes its value and means summary, whereas
  // "--format=json" is not recognised and becomes the target.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"src/a.rs"}, {S("src/a.rs"), std::nullopt, 8000, false}},
      {{"a.rs", "b.rs"}, {S("a.rs"), std::nullopt, 8000, false}},
      {{"a.rs", "--budget", "500"}, {S("a.rs"), std::nullopt, 500, false}},
      {{"a.rs", "-b", "+42"}, {S("a.rs"), std::nullopt, 42, false}},
      {{"a.rs", "-b", "0"}, {S("a.rs"), std::nullopt, 1, false}},
      {{"-b", "12x", "a.rs"}, {S("a.rs"), std::nullopt, 8000, false}},  // invalid, still consumed
      {{"-b", "-5", "a.rs"}, {S("a.rs"), std::nullopt, 8000, false}},
      {{"a.rs", "--budget"}, {S("a.rs"), std::nullopt, 8000, false}},
      {{"--budget=300", "a.rs"}, {S("a.rs"), std::nullopt, 300, false}},
      {{"--budget=", "--budget=+", "a.rs"}, {S("a.rs"), std::nullopt, 8000, false}},
      {{"-b", "18446744073709551615"}, {std::nullopt, std::nullopt, 18446744073709551615ull, false}},
      {{"-b", "18446744073709551616"}, {std::nullopt, std::nullopt, 8000, false}},
      {{"-b", "10", "--budget=20"}, {std::nullopt, std::nullopt, 20, false}},
      {{"--query", "where is auth"}, {std::nullopt, S("where is auth"), 8000, false}},
      {{"-q", ""}, {std::nullopt, S(""), 8000, false}},
      {{"--query=", "dir"}, {S("dir"), S(""), 8000, false}},
      {{"--query=a=b"}, {std::nullopt, S("a=b"), 8000, false}},
      {{"-q", "x", "--query"}, {std::nullopt, std::nullopt, 8000, false}},
      {{"a.rs", "--prompt"}, {S("a.rs"), std::nullopt, 8000, true}},
      {{"a.rs", "--format", "prompt"}, {S("a.rs"), std::nullopt, 8000, true}},
      {{"--prompt", "--format", "summary", "a.rs"}, {S("a.rs"), std::nullopt, 8000, false}},
      {{"--format", "markdown", "a.rs"}, {S("a.rs"), std::nullopt, 8000, false}},
      {{"--format=prompt", "a.rs"}, {S("a.rs"), std::nullopt, 8000, true}},
      {{"--format=prompt", "--format=summary"}, {std::nullopt, std::nullopt, 8000, false}},
      {{"--format=json"}, {S("--format=json"), std::nullopt, 8000, false}},
      {{"--verbose", "a.rs"}, {S("--verbose"), std::nullopt, 8000, false}},
      {{"--prompt", "--format"}, {std::nullopt, std::nullopt, 8000, false}},
  };
  for (const auto& c : cases) {
    const ContextArgs got = parse_context_args(c.args);
    // The message prints "-" for an unset target or query, which keeps it apart from one that is
    // set but empty.
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.args) << " target=" << got.target.value_or("-")
                           << " query=" << got.query.value_or("-") << " budget=" << got.budget
                           << " prompt=" << got.prompt;
  }
}

}  // namespace
}  // namespace orvek::console
