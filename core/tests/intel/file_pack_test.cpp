/*
 * Checks that a context pack built for one file starts from that file and follows its import edge
 * within the budget, and that a path matching no indexed file gives no pack.
 */
#include "intel/file_pack.hpp"

#include <gtest/gtest.h>

namespace orvek::intel {
namespace {

IndexedFile indexed(std::string path) {
  IndexedFile f;
  f.path = std::move(path);
  f.language = "Rust";
  f.symbols.push_back(Symbol{"f", SymbolKind::Function, 1, std::nullopt, true, ""});
  // At 40 source bytes a file costs 10 of the budget, so the two-file pack below uses 20 and a
  // budget of 10 holds just one file.
  f.source_bytes = 40;
  return f;
}

TEST(ContextPackForFile, SeedsWithTheMatchingFileOnly) {
  ImportGraph g;
  g.files = {indexed("src/lib.rs"), indexed("src/util.rs"), indexed("src/other.rs")};
  // src/other.rs has no edge, so it must stay out even though a budget of 1000 has room for it.
  g.edges = {GraphEdge{"src/lib.rs", "src/util.rs", {}, {"crate::util"}}};

  // Either separator finds the file; the target keeps the text as given.
  auto pack = context_pack_for_file(g, "src\\lib.rs", 1000);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->target, "file src\\lib.rs");
  EXPECT_EQ(pack->budget, 1000u);
  ASSERT_EQ(pack->included.size(), 2u);
  EXPECT_EQ(pack->included[0].path, "src/lib.rs");
  EXPECT_EQ(pack->included[0].reason, "seed file");
  EXPECT_EQ(pack->included[1].path, "src/util.rs");
  EXPECT_EQ(pack->used, 20u);

  // The budget still bounds the pack.
  auto small = context_pack_for_file(g, "src/lib.rs", 10);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->included.size(), 1u);
  EXPECT_EQ(small->omitted.size(), 1u);

  EXPECT_FALSE(context_pack_for_file(g, "SRC/lib.rs", 1000));  // case counts
  EXPECT_FALSE(context_pack_for_file(g, "lib.rs", 1000));
  EXPECT_FALSE(context_pack_for_file(ImportGraph{}, "src/lib.rs", 1000));
}

}  // namespace
}  // namespace orvek::intel
