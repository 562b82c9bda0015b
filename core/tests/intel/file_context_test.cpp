/*
 * Tests looking up one file in an import graph: matching its path, listing the edges into and out
 * of it, and building a context pack around it. Most tests share the graph from small_graph, whose
 * file sizes and edge order are chosen so that the expected lists and totals can be worked out by
 * hand. Path matching is tested first, since the same rules about slashes and letter case show up
 * again in the edge and pack lookups.
 */
#include "intel/file_context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intel/context.hpp"
#include "intel/graph.hpp"

namespace orvek::intel {
namespace {

// Both kinds of slash separate components, and doubled or trailing ones add nothing. The
// components must then match exactly and in full, so main.rs does not stand for src/main.rs.
TEST(SameProjectPath, ComparesComponentByComponent) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"src/main.rs", "src/main.rs", true},
      {"src\\main.rs", "src/main.rs", true},  // backslashes find the slash-indexed file
      {"src//main.rs", "src/main.rs", true},
      {"src/main.rs/", "src/main.rs", true},
      {"src/lib\\a.rs", "src\\lib/a.rs", true},
      {"SRC/main.rs", "src/main.rs", false},  // letter case matters
      {"src/main.rs", "main.rs", false},
      {"src/main.r", "src/main.rs", false},
      {"srcmain.rs", "src/main.rs", false},
      {"", "", true},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_project_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    // The answer must not depend on which path comes first, so each row is also checked with its
    // arguments swapped.
    EXPECT_EQ(same_project_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

// a.rs -> b.rs -> c.rs -> a.rs is a cycle, lib/d.rs depends on b.rs, and
// lone.rs neither imports nor is imported.
ImportGraph small_graph() {
  ImportGraph g;
  const auto file = [](std::string path, std::uint64_t chars) {
    IndexedFile f;
    f.path = std::move(path);
    f.language = "Rust";
    f.symbols.push_back(Symbol{"item", SymbolKind::Function, 1, std::nullopt, true, ""});
    // The size drives the budget sums below, at four bytes to a unit: 40 bytes cost 10 and 400
    // cost 100.
    f.source_bytes = chars;
    return f;
  };
  g.files = {file("a.rs", 40), file("b.rs", 40), file("c.rs", 40), file("lib/d.rs", 400), file("lone.rs", 40)};
  const auto edge = [](std::string from, std::string to, std::string specifier) {
    return GraphEdge{std::move(from), std::move(to), {}, {std::move(specifier)}};
  };
  // The order is part of the expected results: a.rs comes before lib/d.rs among the dependents of
  // b.rs because its edge is listed first.
  g.edges = {edge("a.rs", "b.rs", "crate::b"), edge("lib/d.rs", "b.rs", "crate::b"), edge("b.rs", "c.rs", "crate::c"),
             edge("c.rs", "a.rs", "crate::a")};
  return g;
}

std::vector<std::string> ends(const std::vector<GraphEdge>& edges) {
  std::vector<std::string> out;
  for (const auto& e : edges) out.push_back(e.from.string() + ">" + e.to.string());
  return out;
}

// An edge runs from the importing file to the imported one, so dependencies match on its start and
// dependents on its end. An unknown file gives an empty list, just like a file without edges.
TEST(FileDependencies, FiltersEdgesInGraphOrder) {
  const ImportGraph g = small_graph();
  using V = std::vector<std::string>;
  EXPECT_EQ(ends(dependencies_of(g, "a.rs")), V{"a.rs>b.rs"});
  EXPECT_EQ(ends(dependents_of(g, "b.rs")), (V{"a.rs>b.rs", "lib/d.rs>b.rs"}));
  EXPECT_EQ(ends(dependents_of(g, "a.rs")), V{"c.rs>a.rs"});  // the cycle closes back on a.rs
  EXPECT_EQ(ends(dependencies_of(g, "lib\\d.rs")), V{"lib/d.rs>b.rs"});
  EXPECT_EQ(ends(dependencies_of(g, "lib//d.rs")), V{"lib/d.rs>b.rs"});
  EXPECT_TRUE(dependencies_of(g, "lone.rs").empty());
  EXPECT_TRUE(dependents_of(g, "lone.rs").empty());
  EXPECT_TRUE(dependents_of(g, "lib/D.rs").empty());
  EXPECT_TRUE(dependencies_of(g, "missing.rs").empty());
  // The specifiers travel with the edge.
  EXPECT_EQ(dependencies_of(g, "b.rs").at(0).imports, V{"crate::c"});
}

TEST(FileContextPack, SeedsTheRankingWithTheFile) {
  const ImportGraph g = small_graph();
  const auto pack = context_pack_for_file(g, "b.rs", 1000);
  ASSERT_TRUE(pack.has_value());
  EXPECT_EQ(pack->target, "file b.rs");
  EXPECT_EQ(pack->budget, 1000u);
  std::vector<std::string> included;
  for (const auto& f : pack->included) included.push_back(f.path.string() + ": " + f.reason);
  // The seed first, then its neighbours in both directions; lone.rs is unrelated.
  EXPECT_EQ(included, (std::vector<std::string>{"b.rs: seed file", "a.rs: depends on the seed via crate::b",
                                                "c.rs: used by the seed via crate::c",
                                                "lib/d.rs: depends on the seed via crate::b"}));
  // The whole graph but lone.rs fits: 130 of the 1000 allowed.
  EXPECT_EQ(pack->used, 10u + 10u + 10u + 100u);
  EXPECT_TRUE(pack->omitted.empty());

  // A file nothing touches is a pack of its own.
  const auto alone = context_pack_for_file(g, "lone.rs", 1000);
  ASSERT_TRUE(alone.has_value());
  ASSERT_EQ(alone->included.size(), 1u);
  EXPECT_EQ(alone->included[0].reason, "seed file");

  // A tight budget leaves the large neighbour out.
  const auto tight = context_pack_for_file(g, "b.rs", 35);
  ASSERT_TRUE(tight.has_value());
  ASSERT_EQ(tight->omitted.size(), 1u);
  EXPECT_EQ(tight->omitted[0].path, "lib/d.rs");
  EXPECT_EQ(tight->used, 30u);
}

TEST(FileContextPack, PathMatchingAndMissingFiles) {
  const ImportGraph g = small_graph();
  const auto slashes = context_pack_for_file(g, "lib\\d.rs", 1000);
  ASSERT_TRUE(slashes.has_value());
  // The target repeats the path as the caller wrote it, while the included file carries the path
  // stored in the graph.
  EXPECT_EQ(slashes->target, "file lib\\d.rs");
  EXPECT_EQ(slashes->included.at(0).path, "lib/d.rs");
  // A path that matches no file gives no pack at all, not an empty one. That holds for a
  // difference in letter case, for a bare file name without its directory, and for a graph without
  // files.
  EXPECT_FALSE(context_pack_for_file(g, "LIB/d.rs", 1000).has_value());
  EXPECT_FALSE(context_pack_for_file(g, "d.rs", 1000).has_value());
  EXPECT_FALSE(context_pack_for_file(ImportGraph{}, "a.rs", 1000).has_value());
}

}  // namespace
}  // namespace orvek::intel
