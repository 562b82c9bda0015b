#include "intel/context.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/temp_dir.hpp"

namespace orvek::intel {
namespace {

IndexedFile file(std::string path, std::vector<std::string> symbols = {}, std::uint64_t chars = 40,
                 std::string language = "Rust") {
  IndexedFile f;
  f.path = std::move(path);
  f.language = std::move(language);
  for (auto& s : symbols) f.symbols.push_back(Symbol{std::move(s), SymbolKind::Function, 1, std::nullopt, true, ""});
  f.source_bytes = chars;
  return f;
}

GraphEdge edge(std::string from, std::string to, std::vector<std::string> imports,
               std::vector<std::string> symbols = {}) {
  return GraphEdge{std::move(from), std::move(to), std::move(symbols), std::move(imports)};
}

std::vector<std::string> paths(const std::vector<ContextFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path.string());
  return out;
}

TEST(QueryTerms, Table) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Parse_Config, parse", {"parse_config", "parse"}},
      {"a b c", {}},
      {"", {}},
      {"fix the user user", {"fix", "the", "user", "user"}},
      {"Größe é x9", {"größe", "é", "x9"}},
      {"HTTP-client::run()", {"http", "client", "run"}},
  };
  for (const auto& [question, want] : cases) EXPECT_EQ(query_terms(question), want) << question;
}

TEST(ContextOrder, HopsThenScoreThenPathAndNaNIsConsistent) {
  EXPECT_TRUE(context_file_is_less(0, 0.1, "z.rs", 1, 9.0, "a.rs"));
  EXPECT_TRUE(context_file_is_less(1, 3.0, "z.rs", 1, 1.5, "a.rs"));
  EXPECT_TRUE(context_file_is_less(1, 2.0, "src/a/b.rs", 1, 2.0, "src/a.rs"));
  EXPECT_TRUE(context_file_is_less(1, 2.0, "src/a.rs", 1, 2.0, "src/b.rs"));
  const double nan = std::nan("");
  EXPECT_TRUE(context_file_is_less(0, nan, "a.rs", 0, nan, "b.rs"));
  EXPECT_FALSE(context_file_is_less(0, nan, "b.rs", 0, nan, "a.rs"));

  // Every triple of a mixed set: irreflexive, asymmetric and transitive.
  struct C {
    double score;
    std::string path;
  };
  const std::vector<C> items = {{nan, "a"}, {1.0, "b"}, {2.0, "c"}, {nan, "d"}, {1.0, "e"}, {-0.0, "f"}, {0.0, "g"}};
  const auto less = [&](const C& x, const C& y) { return context_file_is_less(0, x.score, x.path, 0, y.score, y.path); };
  for (const auto& x : items) {
    EXPECT_FALSE(less(x, x));
    for (const auto& y : items) {
      if (less(x, y)) {
        EXPECT_FALSE(less(y, x)) << x.path << " " << y.path;
      }
      for (const auto& z : items) {
        if (less(x, y) && less(y, z)) {
          EXPECT_TRUE(less(x, z)) << x.path << y.path << z.path;
        }
      }
    }
  }
}

TEST(RankContext, ScoresAndReasons) {
  ImportGraph g;
  g.files = {file("src/config.rs", {"parse_config", "Parse", "User", "load", "save"}),
             file("src/other.rs", {"parse"}), file("src/none.rs", {"zzz"})};
  const ContextPack pack = rank_context_files(g, "Parse_Config, parse", 1000);
  EXPECT_EQ(pack.target, "query \"Parse_Config, parse\"");
  ASSERT_EQ(paths(pack.included), (std::vector<std::string>{"src/config.rs", "src/other.rs"}));
  // parse_config: 3.0 (exact) + 1.5 (contains parse); Parse: 1.5 (contains parse_config? no) + 3.0.
  EXPECT_DOUBLE_EQ(pack.included[0].score, 3.0 + 1.5 + 3.0);
  EXPECT_EQ(pack.included[0].reason, "matches query: Parse, parse_config");
  EXPECT_DOUBLE_EQ(pack.included[1].score, 3.0);

  // Repeats count twice; more than four words show the four smallest bytes first.
  ImportGraph g2;
  g2.files = {file("lib/user.rs", {"User", "user_id", "UserName", "users", "a_user"})};
  const ContextPack p2 = rank_context_files(g2, "user user", 1000);
  ASSERT_EQ(p2.included.size(), 1u);
  EXPECT_DOUBLE_EQ(p2.included[0].score, 2 * (3.0 + 4 * 1.5 + 1.0));
  EXPECT_EQ(p2.included[0].reason, "matches query: User, UserName, a_user, user");

  ImportGraph g3;
  g3.files = {file("web/billing/invoice.ts", {}, 40, "TypeScript/JavaScript")};
  const ContextPack p3 = rank_context_files(g3, "billing invoice", 1000);
  ASSERT_EQ(p3.included.size(), 1u);
  EXPECT_DOUBLE_EQ(p3.included[0].score, 2.0);
  EXPECT_EQ(p3.included[0].reason, "matches query: billing, invoice");

  const ContextPack empty = rank_context_files(g, "a b", 1000);
  EXPECT_TRUE(empty.included.empty());
  EXPECT_TRUE(empty.omitted.empty());
  EXPECT_EQ(empty.used, 0u);
}

TEST(RankContext, SixSeedsAndSpreadAlongGraph) {
  ImportGraph g;
  for (int i = 0; i < 10; ++i) g.files.push_back(file("m" + std::to_string(i) + ".rs", {"widget"}));
  g.files.push_back(file("far.rs", {"other"}));
  g.files[0].symbols.push_back(Symbol{"widget_box", SymbolKind::Struct, 2, std::nullopt, true, ""});
  g.edges = {edge("m9.rs", "m0.rs", {"crate::m0"}), edge("far.rs", "m9.rs", {"crate::m9"})};
  const ContextPack pack = rank_context_files(g, "widget", 100000);
  // m0 scores highest; m1..m5 follow by path; m9 (not a seed) is reached at hop 1, far.rs at hop 2.
  EXPECT_EQ(paths(pack.included),
            (std::vector<std::string>{"m0.rs", "m1.rs", "m2.rs", "m3.rs", "m4.rs", "m5.rs", "m9.rs", "far.rs"}));
  EXPECT_EQ(pack.included[6].reason, "1 hops from a query match");
  EXPECT_DOUBLE_EQ(pack.included[6].score, 1.0 * 4.5);
  EXPECT_EQ(pack.included[7].reason, "2 hops from a query match");
  EXPECT_DOUBLE_EQ(pack.included[7].score, 0.5 * 1.0 * 4.5);
}

// Matches spread through the file order, weaker ones first and the best
// last, paths repeated: the six seeds are the best by score, then path
// order, then file order; case is folded for ASCII and other names alike.
TEST(RankContext, SeedsAreTheBestSixWhereverTheyLie) {
  ImportGraph g;
  g.files = {file("d/e.rs", {"widgets"}),      file("z.rs", {"widget"}),  file("a.rs", {"WIDGET"}),
             file("c.rs", {"gadget"}),         file("b.rs", {"widget"}),  file("\xC3\x9C/x.rs", {"\xC3\x9C" "berWidget"}),
             file("m.rs", {"wIdGeT"}),         file("k.rs", {"widget"}),  file("b.rs", {"Widget", "widget_box"}),
             file("a.rs", {"widget"})};
  const ContextPack pack = rank_context_files(g, "widget", 100000);
  ASSERT_EQ(paths(pack.included), (std::vector<std::string>{"b.rs", "a.rs", "a.rs", "b.rs", "k.rs", "m.rs"}));
  const std::vector<double> scores = {4.5, 3.0, 3.0, 3.0, 3.0, 3.0};
  const std::vector<std::string> first_names = {"Widget", "WIDGET", "widget", "widget", "widget", "wIdGeT"};
  for (std::size_t i = 0; i < scores.size(); ++i) {
    EXPECT_DOUBLE_EQ(pack.included[i].score, scores[i]) << i;
    ASSERT_FALSE(pack.included[i].symbols.empty()) << i;
    EXPECT_EQ(pack.included[i].symbols[0].name, first_names[i]) << i;
  }

  const struct {
    const char* question;
    std::vector<std::string> files;
    double score;
  } folded[] = {
      {"\xC3\xBC" "berwidget", {"\xC3\x9C/x.rs"}, 3.0},
      {"BERWID", {"\xC3\x9C/x.rs"}, 1.5},
      {"GADG", {"c.rs"}, 1.5},
      {"\xC3\x9C", {"\xC3\x9C/x.rs"}, 1.5 + 1.0},  // in the name and in the path
  };
  for (const auto& c : folded) {
    const ContextPack p = rank_context_files(g, c.question, 100000);
    EXPECT_EQ(paths(p.included), c.files) << c.question;
    if (!p.included.empty()) {
      EXPECT_DOUBLE_EQ(p.included[0].score, c.score) << c.question;
    }
  }
}

TEST(RankContext, BudgetFillsInRankOrder) {
  ImportGraph g;
  g.files = {file("a.rs", {}, 320), file("b.rs", {}, 200), file("c.rs", {}, 77)};
  ContextSeeds seeds;
  seeds.scores = {{0, 3.0}, {1, 2.0}, {2, 1.0}};
  const RankedFiles r = rank_from_seeds(g, seeds, 100);
  EXPECT_EQ(paths(r.included), (std::vector<std::string>{"a.rs", "c.rs"}));
  EXPECT_EQ(paths(r.omitted), (std::vector<std::string>{"b.rs"}));
  EXPECT_EQ(r.used, 100u);  // 80 + 20 (77 characters round up)
  EXPECT_EQ(r.included[1].tokens, 20u);

  ImportGraph big;
  big.files = {file("x.rs", {}, 1001)};
  ContextSeeds one;
  one.scores = {{0, 1.0}};
  EXPECT_EQ(rank_from_seeds(big, one, 251).included.at(0).tokens, 251u);
  EXPECT_EQ(rank_from_seeds(big, one, 250).omitted.size(), 1u);
}

TEST(RankContext, SeedFileReasons) {
  ImportGraph g;
  g.files = {file("seed.rs"), file("dep.rs"), file("user.rs"), file("mutual.rs"), file("far.rs"), file("near.rs")};
  g.edges = {edge("seed.rs", "dep.rs", {"crate::dep", "crate::x", "crate::y"}, {"Later"}),
             edge("user.rs", "seed.rs", {"crate::seed"}), edge("seed.rs", "mutual.rs", {}, {"A"}),
             edge("mutual.rs", "seed.rs", {}, {"B"}), edge("far.rs", "user.rs", {"crate::user"})};
  ContextSeeds seeds;
  seeds.scores = {{0, 1.0}};
  seeds.seed_file = "seed.rs";
  const RankedFiles r = rank_from_seeds(g, seeds, 100000);
  std::map<std::string, std::string> reasons;
  for (const auto& f : r.included) reasons[f.path.string()] = f.reason;
  EXPECT_EQ(reasons["seed.rs"], "seed file");
  EXPECT_EQ(reasons["dep.rs"], "used by the seed via crate::dep, crate::x, crate::y");
  EXPECT_EQ(reasons["user.rs"], "depends on the seed via crate::seed");
  EXPECT_EQ(reasons["mutual.rs"], "mutual dependency with the seed");
  EXPECT_EQ(reasons["far.rs"], "2 hops from the seed");
  EXPECT_EQ(reasons.count("near.rs"), 0u);  // not reached: left out entirely
  EXPECT_EQ(r.omitted.size(), 0u);
  // All hop-1 files come after the seed, whatever their scores.
  EXPECT_EQ(r.included.front().path, "seed.rs");
}

TEST(RankContext, IncludedOnlyKeepsTheSamePackWithoutTheRest) {
  ImportGraph g;
  g.files = {file("a.rs", {"widget"}, 320), file("b.rs", {"widget_b"}, 200), file("c.rs", {}, 77),
             file("d.rs", {}, 9000)};
  g.files[0].symbols.push_back(Symbol{"Other", SymbolKind::Struct, 4, std::string("Mod"), false, "struct Other"});
  g.edges = {edge("c.rs", "a.rs", {"crate::a"}), edge("d.rs", "b.rs", {}, {"widget_b"})};
  const StoredIndex held = StoredIndex::hold(encode_index_store({}, {}, g));
  for (const std::uint64_t budget : {0u, 60u, 100u, 100000u}) {
    const ContextPack full = rank_context_files(g, "widget", budget);
    const ContextPack lean = rank_context_files(held.view(), "widget", budget, PackDetail::IncludedOnly);
    EXPECT_EQ(paths(lean.included), paths(full.included)) << budget;
    EXPECT_TRUE(lean.omitted.empty()) << budget;
    EXPECT_EQ(lean.used, full.used) << budget;
    EXPECT_EQ(lean.target, full.target);
    for (std::size_t i = 0; i < full.included.size() && i < lean.included.size(); ++i) {
      EXPECT_EQ(lean.included[i].reason, full.included[i].reason);
      EXPECT_EQ(lean.included[i].symbols, full.included[i].symbols);
      EXPECT_EQ(lean.included[i].tokens, full.included[i].tokens);
    }
  }
  EXPECT_EQ(paths(rank_context_files(g, "widget", 100).omitted), (std::vector<std::string>{"b.rs", "d.rs"}));
}

TEST(RenderContext, FencesAndSkips) {
  test::TempDir dir;
  dir.write("a.rs", "fn a() {}\n");
  dir.write("b.ts", "let b = 1");
  ContextPack pack;
  pack.included = {ContextFile{"a.rs", "Rust", "seed file", {}, 0, 1.0, 3},
                   ContextFile{"gone.py", "Python", "x", {}, 1, 0.5, 1},
                   ContextFile{"b.ts", "TypeScript/JavaScript", "1 hops from the seed", {}, 1, 0.5, 3}};
  EXPECT_EQ(render_context_files(dir.path(), pack),
            "### a.rs (seed file)\n```rust\nfn a() {}\n```\n\n"
            "### b.ts (1 hops from the seed)\n```\nlet b = 1\n```\n\n");
}

}  // namespace
}  // namespace orvek::intel
