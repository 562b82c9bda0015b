/*
 * Checks how indexed files become a graph of weighted edges between them. An edge has two sources:
 * an import that resolves to another file in the set, and a referenced name that another file of
 * the same language defines. The path tests come first because resolution and edge order rest on
 * the same normalising and component-wise comparison. The graph tests then build small sets of
 * files in memory with the two helpers, so nothing is read from disk, and compare the resulting
 * edges.
 */
#include "intel/graph.hpp"

#include <gtest/gtest.h>

namespace orvek::intel {
namespace {

IndexedFile file(std::string path, std::string language, std::vector<Import> imports = {},
                 std::vector<Symbol> symbols = {}, std::vector<std::string> references = {}) {
  IndexedFile f;
  f.path = path;
  f.language = std::move(language);
  f.imports = std::move(imports);
  f.symbols = std::move(symbols);
  f.references = std::move(references);
  return f;
}

// Only the name and the kind vary, since these decide whether a symbol can be the target of a
// reference.
Symbol fn(std::string name, SymbolKind kind = SymbolKind::Function) {
  return Symbol{std::move(name), kind, 1, std::nullopt, true, ""};
}

// The target paths of the edges leaving `from`, in edge order.
std::vector<std::string> targets(const ImportGraph& g, const std::string& from) {
  std::vector<std::string> out;
  for (const auto& e : g.edges) {
    if (e.from == from) out.push_back(e.to.string());
  }
  // Sorting as plain strings makes the expected lists independent of edge weight. In this order
  // "src/a.rs" comes before "src/a/b.rs", unlike in path order.
  std::sort(out.begin(), out.end());
  return out;
}

// Backslashes become slashes, and repeated or trailing separators and inner "." parts go. A
// leading "." and any ".." stay, so "a/../b" is not folded to "b". A leading separator turns into
// a component of its own, written as a backslash.
TEST(NormalizePath, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"src\\net\\client.rs", "src/net/client.rs"},
      {"src//a/", "src/a"},
      {"./a/./b", "./a/b"},
      {"a/../b", "a/../b"},
      {"a\\b\\..\\c", "a/b/../c"},
      {".", "."},
      {"./", "."},
      {"", ""},
      {"/abs/x", "\\/abs/x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_path(std::string_view(in)), want) << in;
}

TEST(PathOrder, ComponentWise) {
  // The components "a" and "a.rs" are compared first, and the shorter one wins as a prefix. A
  // plain string comparison would say the opposite, because "." sorts before "/".
  EXPECT_TRUE(path_order_less(std::string_view("src/a/b.rs"), std::string_view("src/a.rs")));
  EXPECT_FALSE(path_order_less(std::string_view("src/a.rs"), std::string_view("src/a/b.rs")));
  EXPECT_TRUE(path_order_less(std::string_view("src/a.rs"), std::string_view("src/b.rs")));
  EXPECT_TRUE(path_order_less(std::string_view("src"), std::string_view("src/a")));
  EXPECT_TRUE(path_order_equal("src\\a//b", "src/a/b"));
  EXPECT_FALSE(path_order_less(std::string_view("a/b"), std::string_view("a\\b")));

  // A leading separator is a component of its own ("\\", before every
  // letter); a leading "." stays only in a relative path; inner ones go.
  const struct {
    const char* a;
    const char* b;
    int order;  // as a compares with b
  } cases[] = {
      {"/a", "a", -1},       {"\\a", "/a", 0},   {"./a", "a", -1},   {"/./a", "/a", 0},  {"a/./b", "a/b", 0},
      {"a/.", "a", 0},       {"", "a", -1},       {"", "./", -1},     {"a/", "a", 0},     {"a//", "a/b", -1},
      {"a/b/c", "a/b", 1},   {"a/..", "a", 1},    {"./.", ".", 0},    {"/", "", 1},
  };
  for (const auto& c : cases) {
    const std::string_view a(c.a);
    const std::string_view b(c.b);
    // Both directions are checked, so an order of 0 means that neither path is less than the
    // other. Sorting and lookup need this to agree with path_order_equal.
    EXPECT_EQ(path_order_less(a, b), c.order < 0) << c.a << " vs " << c.b;
    EXPECT_EQ(path_order_less(b, a), c.order > 0) << c.b << " vs " << c.a;
    EXPECT_EQ(path_order_equal(a, b), c.order == 0) << c.a << " vs " << c.b;
  }
}

// One row of the resolution table: the files given to the graph, the file whose outgoing edges are
// looked at, and where they must lead.
struct ResolveCase {
  std::string name;
  std::vector<IndexedFile> files;
  std::string from;
  std::vector<std::string> want;  // sorted target paths
};

TEST(ImportGraph, ResolutionTable) {
  const auto rs = [](std::string p, std::vector<std::string> mods = {}) {
    std::vector<Import> ims;
    for (auto& m : mods) ims.push_back(Import{m, {}, 1});
    return file(std::move(p), "Rust", std::move(ims));
  };
  // Python imports are passed whole because their name lists matter: a name may itself be a module
  // to resolve.
  const auto py = [](std::string p, std::vector<Import> ims = {}) { return file(std::move(p), "Python", std::move(ims)); };
  const auto ts = [](std::string p, std::vector<std::string> mods = {}) {
    std::vector<Import> ims;
    for (auto& m : mods) ims.push_back(Import{m, {}, 1});
    return file(std::move(p), "TypeScript/JavaScript", std::move(ims));
  };
  // Rust paths starting with `crate` begin at the nearest folder with a lib.rs or main.rs, and
  // client.rs is preferred to client/mod.rs. In the relative Python case, "." means pkg/sub and
  // yields sub.py, its __init__.py and util.py, while "..core" climbs to pkg and yields core.py
  // and core/db/__init__.py. TypeScript takes one target: the path as written, then with
  // extensions added, where api/index.ts comes before api.js. Names with no match, such as "react"
  // or "std::fmt", give no edge.
  const std::vector<ResolveCase> cases = {
      {"rust crate path to file",
       {rs("src/lib.rs"), rs("src/app/ui.rs", {"crate::net::client"}), rs("src/net/client.rs"),
        rs("src/net/client/mod.rs")},
       "src/app/ui.rs",
       {"src/net/client.rs"}},
      {"rust crate path to mod.rs",
       {rs("src/lib.rs"), rs("src/app/ui.rs", {"crate::net::client"}), rs("src/net/client/mod.rs")},
       "src/app/ui.rs",
       {"src/net/client/mod.rs"}},
      {"rust super and self",
       {rs("src/lib.rs"), rs("src/app/ui.rs", {"super::model", "self::widgets", "std::fmt", "serde::Deserialize"}),
        rs("src/app/model.rs"), rs("src/app/ui/widgets.rs")},
       "src/app/ui.rs",
       {"src/app/model.rs", "src/app/ui/widgets.rs"}},
      {"rust crate alone", {rs("src/lib.rs"), rs("src/app/ui.rs", {"crate"})}, "src/app/ui.rs", {"src/lib.rs"}},
      {"rust crate alone from the root itself", {rs("src/lib.rs", {"crate"})}, "src/lib.rs", {}},
      {"rust without crate root", {rs("src/a.rs", {"crate::b"}), rs("src/b.rs")}, "src/a.rs", {}},
      {"rust super chain too long", {rs("src/main.rs"), rs("src/a.rs", {"super::super::x"}), rs("x.rs")}, "src/a.rs",
       {}},
      {"rust lib before main, nearest folder wins",
       {rs("lib.rs"), rs("app/main.rs"), rs("app/lib.rs"), rs("app/m.rs", {"crate"})},
       "app/m.rs",
       {"app/lib.rs"}},
      {"python relative with names",
       {py("pkg/sub/view.py", {Import{".", {"util"}, 1}, Import{"..core", {"db"}, 2}}), py("pkg/sub.py"),
        py("pkg/sub/__init__.py"), py("pkg/sub/util.py"), py("pkg/core/db/__init__.py"), py("pkg/core.py")},
       "pkg/sub/view.py",
       {"pkg/core.py", "pkg/core/db/__init__.py", "pkg/sub.py", "pkg/sub/__init__.py", "pkg/sub/util.py"}},
      {"python absolute to both module and package",
       {py("app.py", {Import{"pkg.util", {}, 1}}), py("pkg/util.py"), py("pkg/util/__init__.py")},
       "app.py",
       {"pkg/util.py", "pkg/util/__init__.py"}},
      {"python import of own package", {py("pkg/models.py", {Import{"pkg.models", {}, 1}})}, "pkg/models.py", {}},
      {"ts parent folder", {ts("web/src/app.tsx", {"../lib/api", "react"}), ts("web/lib/api/index.ts")},
       "web/src/app.tsx",
       {"web/lib/api/index.ts"}},
      {"ts extension order", {ts("web/src/app.tsx", {"../lib/api"}), ts("web/lib/api.js"), ts("web/lib/api/index.ts")},
       "web/src/app.tsx",
       {"web/lib/api/index.ts"}},
      {"ts as written first", {ts("a/b.ts", {"./c.js"}), ts("a/c.js"), ts("a/c.js.ts")}, "a/b.ts", {"a/c.js"}},
      {"ts extension never replaced", {ts("a/b.ts", {"./util.js"}), ts("a/util.ts")}, "a/b.ts", {}},
      {"ts dot is the folder", {ts("web/src/app.ts", {"."}), ts("web/src/index.ts")}, "web/src/app.ts",
       {"web/src/index.ts"}},
      {"ts dot prefers folder file", {ts("web/src/app.ts", {"."}), ts("web/src/index.ts"), ts("web/src.ts")},
       "web/src/app.ts",
       {"web/src.ts"}},
      {"ts too many parents resolve from root", {ts("a/b.ts", {"../../../x"}), ts("x.ts")}, "a/b.ts", {"x.ts"}},
      {"other language has no import edges", {file("a.go", "Go", {Import{"./b", {}, 1}}), ts("b.ts")}, "a.go", {}},
      {"backslash paths", {rs("src\\lib.rs"), rs("src\\a.rs", {"crate::b"}), rs("src\\b.rs")}, "src\\a.rs",
       {"src\\b.rs"}},
  };
  for (const auto& c : cases) {
    // None of these files has symbols or references, so an edge here can only come from an import.
    const ImportGraph g = build_import_graph(c.files);
    EXPECT_EQ(targets(g, c.from), c.want) << c.name;
  }
}

TEST(ImportGraph, EmptyInput) {
  const ImportGraph g = build_import_graph({});
  EXPECT_TRUE(g.files.empty());
  EXPECT_TRUE(g.edges.empty());
  EXPECT_TRUE(g.root.empty());
}

TEST(ImportGraph, ReferenceEdges) {
  // Builds `count` files that define "parse" and one more that refers to it.
  const auto definers = [](int count) {
    std::vector<IndexedFile> files;
    for (int i = 0; i < count; ++i) files.push_back(file("d" + std::to_string(i) + ".py", "Python", {}, {fn("parse")}));
    files.push_back(file("user.py", "Python", {}, {}, {"parse", "x"}));
    return build_import_graph(files);
  };
  EXPECT_EQ(definers(2).edges.size(), 2u);
  EXPECT_EQ(definers(2).edges[0].symbols, std::vector<std::string>{"parse"});
  // Four definers is the limit. From five on the name is too common to tell which file is meant,
  // so it makes no edges at all, rather than the first four.
  EXPECT_EQ(definers(4).edges.size(), 4u);
  EXPECT_EQ(definers(5).edges.size(), 0u);

  // One-byte names, own names of any kind and methods never make edges.
  const ImportGraph g = build_import_graph({
      file("a.py", "Python", {}, {fn("x"), fn("run", SymbolKind::Method)}),
      file("b.py", "Python", {}, {fn("run")}, {"x", "run"}),
      file("c.py", "Python", {}, {}, {"run"}),
  });
  // "x" is too short to count although a.py defines it, and b.py defines "run" itself, so neither
  // name leaves the file.
  EXPECT_EQ(targets(g, "b.py"), std::vector<std::string>{});
  // a.py has "run" only as a method, which leaves b.py as the one target.
  EXPECT_EQ(targets(g, "c.py"), std::vector<std::string>{"b.py"});

  // A shared name joins files of one language only (TypeScript and JavaScript
  // are one), and definitions in other languages do not count as rivals.
  const ImportGraph mixed = build_import_graph({
      file("lib.rs", "Rust", {}, {fn("greet")}, {"render"}),
      file("web/greet.ts", "TypeScript/JavaScript", {}, {fn("greet")}),
      file("web/render.js", "TypeScript/JavaScript", {}, {fn("render")}, {"greet"}),
      file("tool.py", "Python", {}, {fn("render")}, {"greet"}),
      file("a.py", "Python", {}, {fn("load")}),
      file("b.py", "Python", {}, {fn("load")}),
      file("c.py", "Python", {}, {fn("load")}),
      file("d.py", "Python", {}, {fn("load")}),
      file("e.rs", "Rust", {}, {fn("load")}),
      file("use.py", "Python", {}, {}, {"load"}),
  });
  // "render" is defined only in JavaScript and Python files, so a Rust reference to it leads
  // nowhere.
  EXPECT_EQ(targets(mixed, "lib.rs"), std::vector<std::string>{});
  EXPECT_EQ(targets(mixed, "web/render.js"), std::vector<std::string>{"web/greet.ts"});
  EXPECT_EQ(targets(mixed, "tool.py"), std::vector<std::string>{});
  // Five files define "load", but e.rs is Rust. The four Python definers are still within the
  // limit, and counting the Rust one would have removed these edges.
  EXPECT_EQ(targets(mixed, "use.py"), (std::vector<std::string>{"a.py", "b.py", "c.py", "d.py"}));
}

TEST(ImportGraph, OneEdgePerPairWithSortedDistinctLists) {
  const ImportGraph g = build_import_graph({
      file("a.ts", "TypeScript/JavaScript", {Import{"./b", {}, 1}, Import{"./b", {}, 2}, Import{"./b.ts", {}, 3}},
           {}, {"zeta", "alpha", "zeta"}),
      file("b.ts", "TypeScript/JavaScript", {}, {fn("zeta"), fn("alpha")}),
  });
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0].imports, (std::vector<std::string>{"./b", "./b.ts"}));
  EXPECT_EQ(g.edges[0].symbols, (std::vector<std::string>{"alpha", "zeta"}));
  // The weight is the number of distinct imports plus distinct symbols, here 2 + 2. The repeated
  // "./b" and "zeta" add nothing.
  EXPECT_EQ(g.edges[0].weight(), 4u);
}

TEST(ImportGraph, EdgeOrderByWeightThenPaths) {
  const ImportGraph g = build_import_graph({
      file("lib.rs", "Rust", {}, {fn("one"), fn("two"), fn("three")}),
      file("src/a.rs", "Rust", {}, {}, {"one", "two"}),
      file("src/a/b.rs", "Rust", {}, {}, {"one", "two"}),
      file("z.rs", "Rust", {}, {}, {"one", "two", "three"}),
      file("y.rs", "Rust", {}, {}, {"one"}),
  });
  std::vector<std::string> from;
  for (const auto& e : g.edges) from.push_back(e.from.string());
  // The weights are 3, 2, 2 and 1. The tie between the two middle files is settled by
  // component-wise path order, which puts src/a/b.rs first although src/a.rs was given first.
  EXPECT_EQ(from, (std::vector<std::string>{"z.rs", "src/a/b.rs", "src/a.rs", "y.rs"}));
}

TEST(ImportGraph, DuplicateNormalisedPathsLaterWins) {
  // The last two paths are both pkg/m.py once normalised, so the import has a single target.
  const ImportGraph g = build_import_graph({
      file("app.py", "Python", {Import{"pkg.m", {}, 1}}),
      file("pkg/m.py", "Python"),
      file("pkg\\m.py", "Python"),
  });
  ASSERT_EQ(g.edges.size(), 1u);
  // The edge keeps the path as the file gave it, not the normalised form used to find it.
  EXPECT_EQ(g.edges[0].to, "pkg\\m.py");
}

}  // namespace
}  // namespace orvek::intel
