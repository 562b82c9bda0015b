/*
 * Checks the binary index image, from its encoding in memory to its use as index.bin beside
 * index.json. encode_index_store turns a stamp, sorted file entries and an import graph into
 * bytes, and IndexView::open checks those bytes before giving access to them. Damage to the header
 * or the entry keys is refused at opening, while a bad symbol or edge record shows only when it is
 * read. The project-level tests then build, open, change and damage a real folder, and expect the
 * image to be made again whenever it no longer fits. Several tests patch bytes at fixed offsets,
 * so they depend on the image's layout.
 */
#include "intel/index_store.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "intel/index_builder.hpp"
#include "small_crate.hpp"
#include "support/temp_dir.hpp"

namespace orvek::intel {
namespace {

namespace stdfs = std::filesystem;

// Shortens the samples: a symbol given only name, kind and line has no container, is not exported
// and has an empty signature.
Symbol symbol(std::string name, SymbolKind kind, std::uint64_t line, std::optional<std::string> container = {},
              bool exported = false, std::string signature = {}) {
  return Symbol{std::move(name), kind, line, std::move(container), exported, std::move(signature)};
}

// Paths out of path order, one repeated, names shared between files and
// edges, texts with quotes, backslashes and bytes that are not UTF-8.
ImportGraph sample_graph() {
  // The tests address these files by position: 0 is the first src/b.rs, 1 is src/a/b.rs, 2 is the
  // odd path and 3 is the second src/b.rs. Moving or inserting a file changes the expected ranks,
  // neighbours and damaged records below.
  ImportGraph g;
  g.files.push_back(IndexedFile{"src/b.rs",
                                "Rust",
                                {symbol("Thing", SymbolKind::Struct, 3, {}, true, "pub struct Thing;"),
                                 symbol("run", SymbolKind::Method, 7, "Thing", false, "fn run(\"q\\\")")},
                                {Import{"crate::a", {"helper", "Other"}, 1}},
                                {"Thing", "helper", "run"},
                                120});
  g.files.push_back(IndexedFile{"src/a/b.rs", "Rust", {symbol("helper", SymbolKind::Function, 1)}, {}, {}, 0});
  // The container is present but empty, which an optional keeps apart from an absent one.
  g.files.push_back(IndexedFile{std::string("odd/\xFF.py"),
                                "Python",
                                {symbol("\xC3\x89t\xC3\xA9", SymbolKind::Class, 2, std::string(), true, "")},
                                {Import{".", {}, 4}},
                                {},
                                9});
  g.files.push_back(IndexedFile{"src/b.rs", "Rust", {}, {}, {"later"}, 1});
  // The neighbour test expects weights that equal the number of symbols plus imports: 1 + 1 = 2
  // for this edge and 1 + 0 = 1 for the next.
  g.edges.push_back(GraphEdge{"src/b.rs", "src/a/b.rs", {"helper"}, {"crate::a"}});
  g.edges.push_back(GraphEdge{std::string("odd/\xFF.py"), "src/a/b.rs", {"helper"}, {}});
  g.edges.push_back(GraphEdge{"gone.rs", "src/a/b.rs", {}, {"x"}});  // an end that is no file
  return g;
}

void expect_same_graph(const ImportGraph& got, const ImportGraph& want) {
  // A failed ASSERT leaves only this helper, not the test that called it. It is needed so that the
  // loop never indexes past the shorter list. The graph's root is not compared here.
  ASSERT_EQ(got.files.size(), want.files.size());
  for (std::size_t i = 0; i < want.files.size(); ++i) {
    const IndexedFile& a = got.files[i];
    const IndexedFile& b = want.files[i];
    // native() compares the stored characters. Comparing the paths themselves would go by
    // components, and so accept a//b for a/b.
    EXPECT_EQ(a.path.native(), b.path.native()) << i;
    EXPECT_EQ(a.language, b.language) << i;
    EXPECT_EQ(a.symbols, b.symbols) << i;
    EXPECT_EQ(a.imports, b.imports) << i;
    EXPECT_EQ(a.references, b.references) << i;
    EXPECT_EQ(a.source_bytes, b.source_bytes) << i;
  }
  ASSERT_EQ(got.edges.size(), want.edges.size());
  for (std::size_t k = 0; k < want.edges.size(); ++k) {
    EXPECT_EQ(got.edges[k].from.native(), want.edges[k].from.native()) << k;
    EXPECT_EQ(got.edges[k].to.native(), want.edges[k].to.native()) << k;
    EXPECT_EQ(got.edges[k].symbols, want.edges[k].symbols) << k;
    EXPECT_EQ(got.edges[k].imports, want.edges[k].imports) << k;
  }
}

TEST(IndexStore, ImageGivesBackTheGraphEntriesAndStamp) {
  const ImportGraph g = sample_graph();
  // Both halves of the 128-bit value are set, 7 above and 5 below, so a half that is lost or
  // swapped shows up.
  const IndexStamp stamp{43, (static_cast<u128>(7) << 64) | 5, 99};
  // Entries are listed in key order, which the image requires. They need not match the graph:
  // src/empty.rs is in no graph file, and the time 2^70 needs more than 64 bits.
  const std::vector<StoreEntry> entries = {{"odd/x.py", 9, 1}, {"src/a/b.rs", 0, static_cast<u128>(1) << 70},
                                           {"src/b.rs", 120, 3}, {"src/empty.rs", 4, 4}};
  const std::string image = encode_index_store(stamp, entries, g);
  const auto view = IndexView::open(image);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->stamp(), stamp);
  expect_same_graph(view->import_graph(), g);

  ASSERT_EQ(view->entry_count(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto at = view->find_entry(entries[i].key);
    // find_entry returns an optional position, and an empty one equals no index, so this also
    // fails when the key is not found.
    ASSERT_EQ(at, i) << entries[i].key;
    EXPECT_EQ(view->entry(i).size, entries[i].size);
    EXPECT_EQ(view->entry(i).mtime_ns, entries[i].mtime_ns);
  }
  // The misses cover a key before the first entry, a mere prefix of a key, a key with one
  // character too many, and one past the last entry.
  for (std::string_view missing : {"", "odd", "src/b.rs/", "zzz"}) EXPECT_FALSE(view->find_entry(missing)) << missing;

  // Path component order (src/a/b.rs before src/b.rs; the two src/b.rs share a place).
  EXPECT_LT(view->path_rank(2), view->path_rank(1));
  EXPECT_LT(view->path_rank(1), view->path_rank(0));
  // Equal paths get equal ranks, so a rank alone does not identify a file.
  EXPECT_EQ(view->path_rank(0), view->path_rank(3));

  // Edge ends go to the later file of a path; an end that is no file adds nothing.
  const auto list = [&](std::size_t file) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const StoreNeighbour& n : view->neighbours(file)) out.emplace_back(n.file, n.weight);
    return out;
  };
  // File 0 has no neighbours although an edge names src/b.rs, because file 3 has the same path and
  // comes later.
  EXPECT_EQ(list(0), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{}));
  // Neighbours count in both directions: file 1 is only ever the target of an edge, yet it lists
  // files 3 and 2, and each of them lists file 1.
  EXPECT_EQ(list(1), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 2}, {2, 1}}));
  EXPECT_EQ(list(2), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}}));
  EXPECT_EQ(list(3), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}}));

  // Equal inputs give equal bytes; an empty index is an image too.
  EXPECT_EQ(encode_index_store(stamp, entries, g), image);
  const std::string empty = encode_index_store({}, {}, ImportGraph{});
  ASSERT_TRUE(IndexView::open(empty));
  EXPECT_EQ(IndexView::open(empty)->file_count(), 0u);
}

TEST(IndexStore, DamagedImagesAreRefused) {
  // Two entries are the least that can be put out of order, which swapped_keys needs.
  const std::string image = encode_index_store({}, {{"a.rs", 1, 1}, {"b.rs", 2, 2}}, sample_graph());
  ASSERT_TRUE(IndexView::open(image));
  // The string is taken by value, so each case patches its own copy and the shared image stays
  // whole. memcpy allows any offset, but the caller must leave room for the four bytes.
  const auto put32 = [](std::string s, std::size_t at, std::uint32_t v) {
    std::memcpy(s.data() + at, &v, 4);
    return s;
  };
  const auto put64 = [](std::string s, std::size_t at, std::uint64_t v) {
    std::memcpy(s.data() + at, &v, 8);
    return s;
  };
  std::string swapped_keys = image;  // the entries' first field: where each key's text is
  // Both copies read from image and not from swapped_keys, or the second would copy back what the
  // first had just written. Each entry takes 32 bytes from offset 120 on. Both keys still lie
  // inside the text, so only their order is wrong.
  std::memcpy(swapped_keys.data() + 120, image.data() + 120 + 32, 8);
  std::memcpy(swapped_keys.data() + 120 + 32, image.data() + 120, 8);
  // Each row breaks one thing. The version is at offset 8, the table counts start at 48, the text
  // size is at 112 and the first entry at 120. A million files of 64 bytes would need 64,000,000
  // bytes, far more than the image has. The sample has four symbols, so a count of 1 at offset 72
  // disagrees with the tables beside it.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only in part", image.substr(0, 100)},
      {"cut short", image.substr(0, image.size() - 1)},
      {"text area of another size", put64(image, 112, 1)},
      {"other magic", "X" + image.substr(1)},
      {"other version", put32(image, 8, kIndexStoreVersion + 1)},
      {"other byte order", put32(image, 12, 0x04030201)},
      {"more files than bytes", put64(image, 56, 1'000'000)},
      {"symbol tables of different lengths", put64(image, 72, 1)},
      {"a key beyond the text", put32(image, 120, 0x7fffffff)},
      {"keys out of order", swapped_keys},
  };
  for (const auto& c : cases) EXPECT_FALSE(IndexView::open(c.bytes)) << c.what;
}

// The large tables are checked as they are read: a damaged record gives
// nothing, marks the image, and a mapped image so marked is made again by
// the next run.
TEST(IndexStore, DamagedRecordsReadLaterGiveNothingAndTheImageIsMadeAgain) {
  const std::string image = encode_index_store({}, {{"a.rs", 1, 1}, {"b.rs", 2, 2}}, sample_graph());
  // Finds where a table starts by adding up the sizes of the tables before it. With two entries of
  // 32 bytes, table 1 starts at 120 + 2 * 32 = 184. kSizes must match the encoder's record sizes,
  // or the damage below lands in some other field.
  const auto table_at = [](std::string_view bytes, std::size_t section) {
    constexpr std::size_t kSizes[] = {32, 64, 8, 32, 24, 8, 32, 8};
    std::size_t at = 120;
    for (std::size_t s = 0; s < section; ++s) {
      std::uint64_t count;
      std::memcpy(&count, bytes.data() + 48 + 8 * s, 8);
      at += count * kSizes[s];
    }
    return at;
  };
  const std::uint32_t far = 0x7fffffff;
  std::string bad_symbol = image;  // the first symbol's signature lies beyond the text
  // Table 3 holds the symbols, and the signature's position is 8 bytes into the record.
  std::memcpy(bad_symbol.data() + table_at(image, 3) + 8, &far, 4);
  std::string bad_edge = image;  // the first edge's end lies beyond the text
  std::memcpy(bad_edge.data() + table_at(image, 6), &far, 4);
  {
    const auto view = IndexView::open(bad_symbol);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->symbols(1).size(), 1u);  // another file's symbols read as before
    // Opening did not look at the bad record, so the mark is still unset. It must be checked
    // before symbols(0) is read, since that call sets it.
    EXPECT_FALSE(view->damaged());
    // File 0 has two symbols and only the first is damaged, but the whole list is withheld.
    EXPECT_TRUE(view->symbols(0).empty());
    EXPECT_TRUE(view->damaged());
  }
  {
    const auto view = IndexView::open(bad_edge);
    ASSERT_TRUE(view);
    // Edge 1 still reads normally beside the damaged edge 0, which yields an empty end and no
    // weight.
    EXPECT_EQ(view->edge_from(1), std::string("odd/\xFF.py"));
    EXPECT_EQ(view->edge_from(0), "");
    EXPECT_EQ(view->edge_weight(0), 0u);
    EXPECT_TRUE(view->damaged());
  }

  test::TempDir dir;
  dir.write(".git/HEAD", "ref: refs/heads/main\n");
  dir.write("src/lib.rs", "pub fn helper() {}\n");
  ASSERT_TRUE(build_project_index(dir.path()).ok());
  std::string stored = dir.read(".orvek-ziru/index.bin");
  // The crate's one symbol is helper, so the first record of the table is the one that symbols(0)
  // will read.
  std::memcpy(stored.data() + table_at(stored, 3) + 8, &far, 4);
  // Written in place, so that index.json's stamp still matches.
  {
    std::FILE* f = std::fopen((dir / ".orvek-ziru/index.bin").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(stored.data(), 1, stored.size(), f), stored.size());
    std::fclose(f);
  }
  {
    // The inner block ends the life of opened before the file is looked for. Opening still
    // succeeds on the damaged image; it is the read of symbols(0) that finds the fault, and by the
    // end of the block index.bin must be gone.
    auto opened = open_project_index(dir.path());
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(opened.value().view().symbols(0).empty());
  }
  EXPECT_FALSE(stdfs::exists(dir / ".orvek-ziru/index.bin"));
  // With index.bin gone, this open has to build the index again, which brings helper back and
  // writes a new image.
  auto again = open_project_index(dir.path());
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again.value().view().symbols(0).size(), 1u);
  EXPECT_EQ(again.value().view().symbols(0)[0].name, "helper");
  EXPECT_TRUE(stdfs::exists(dir / ".orvek-ziru/index.bin"));
}

// The image is checked in pieces side by side; keys out of order where one
// piece ends and the next begins are still seen.
TEST(IndexStore, KeyOrderIsCheckedAcrossPieces) {
  std::vector<std::string> keys;
  for (int i = 0; i < 20'000; ++i) {
    char key[16];
    // Zero padding makes text order the same as number order, so the keys are sorted as built and
    // k12345.rs sits at position 12345.
    std::snprintf(key, sizeof key, "k%05d.rs", i);
    keys.emplace_back(key);
  }
  std::vector<StoreEntry> entries;
  for (const std::string& k : keys) entries.push_back(StoreEntry{k, 1, 1});
  const std::string image = encode_index_store({}, entries, ImportGraph{});
  ASSERT_TRUE(IndexView::open(image));
  EXPECT_EQ(IndexView::open(image)->find_entry("k12345.rs"), 12345u);
  // Suppose a piece begins at entry 8192. Trading entries 8191 and 8192 leaves 8190, 8192 at the
  // end of one piece and 8191, 8193 at the start of the next. Each piece is in order by itself, so
  // only a comparison across the border finds the fault.
  for (std::size_t at : {std::size_t{1}, std::size_t{8191}, std::size_t{8192}, std::size_t{16383}, keys.size() - 1}) {
    std::string swapped = image;  // entry `at` and the one before it trade keys
    // Only the 8-byte key reference moves. Size and time are 1 in every entry, so nothing else
    // differs.
    std::memcpy(swapped.data() + 120 + 32 * at, image.data() + 120 + 32 * (at - 1), 8);
    std::memcpy(swapped.data() + 120 + 32 * (at - 1), image.data() + 120 + 32 * at, 8);
    EXPECT_FALSE(IndexView::open(swapped)) << at;
  }
}

TEST(IndexStore, WarmRunsReadTheImageAndNoticeEveryChange) {
  test::TempDir dir;
  test::write_small_crate(dir);
  // The byte 0xFF cannot occur in UTF-8, so this file stays out of the expected lists until a
  // later change rewrites it.
  dir.write("latin.py", std::string("def f():\n    return '\xFF'\n"));  // never readable

  auto cold = build_project_index(dir.path());
  ASSERT_TRUE(cold.ok()) << cold.error();
  const std::string image = dir.read(".orvek-ziru/index.bin");
  ASSERT_TRUE(IndexView::open(image));
  // The stamp ties the image to the index.json it was made with; a mismatch is what makes an image
  // stale.
  EXPECT_EQ(IndexView::open(image)->stamp(), index_json_stamp(dir.path()));

  // Warm: the same graph, from the image, which stays as it is.
  auto warm = build_project_index(dir.path());
  ASSERT_TRUE(warm.ok());
  expect_same_graph(warm.value(), cold.value());
  EXPECT_EQ(warm.value().root, cold.value().root);
  EXPECT_EQ(dir.read(".orvek-ziru/index.bin"), image);
  // Opening from a subfolder must lead to the same root and graph as opening from the top.
  auto opened = open_project_index(dir / "src");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.value().root, cold.value().root);
  expect_same_graph(opened.value().view().import_graph(), cold.value());

  // Each change is seen, and the image made again to match.
  const std::string thing_text = "pub struct Thing;\npub struct Other;\n";
  // The rows build on each other and must run in this order: the removed file is the one the row
  // before added, and latin.py is listed from the row that makes it readable onwards. Lists are in
  // path component order, so src/a/b.rs comes before src/a.rs because a sorts before a.rs,
  // although in plain bytes the dot would sort before the slash.
  const struct {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> files;
  } changes[] = {
      {"a changed file", [&] { dir.write("src/a/b.rs", thing_text); }, {"src/a/b.rs", "src/a.rs", "src/lib.rs"}},
      {"a new file", [&] { dir.write("src/c.rs", "pub fn c() {}\n"); },
       {"src/a/b.rs", "src/a.rs", "src/c.rs", "src/lib.rs"}},
      {"a removed file", [&] { stdfs::remove(dir / "src/c.rs"); }, {"src/a/b.rs", "src/a.rs", "src/lib.rs"}},
      {"a file that now reads", [&] { dir.write("latin.py", "def f():\n    pass\n"); },
       {"latin.py", "src/a/b.rs", "src/a.rs", "src/lib.rs"}},
      {"a damaged image", [&] { dir.write(".orvek-ziru/index.bin", "ORVKIDX\n"); },
       {"latin.py", "src/a/b.rs", "src/a.rs", "src/lib.rs"}},
      {"an image of another index.json",
       [&] {
         // This is a valid but empty cache. The image on disk no longer matches it, and the file
         // list must still come out complete.
         dir.write(".orvek-ziru/index.json", "{\"version\":1,\"files\":{}}");
       },
       {"latin.py", "src/a/b.rs", "src/a.rs", "src/lib.rs"}},
  };
  for (const auto& c : changes) {
    c.change();
    auto fresh = open_project_index(dir.path());
    ASSERT_TRUE(fresh.ok()) << c.what;
    // The graph is taken out before the image is deleted and rebuilt, to be compared with the
    // result of that build.
    const ImportGraph seen = fresh.value().view().import_graph();
    std::vector<std::string> paths;
    for (const auto& f : seen.files) paths.push_back(f.path.string());
    EXPECT_EQ(paths, c.files) << c.what;
    // What was seen is what a build from the cache alone finds.
    stdfs::remove(dir / ".orvek-ziru/index.bin");
    auto rebuilt = build_project_index(dir.path());
    ASSERT_TRUE(rebuilt.ok()) << c.what;
    expect_same_graph(seen, rebuilt.value());
    // The rebuild must also leave a new image on disk, stamped for the present index.json, so that
    // the next row starts from a matching pair.
    const std::string stored_bytes = dir.read(".orvek-ziru/index.bin");
    const auto stored = IndexView::open(stored_bytes);
    ASSERT_TRUE(stored) << c.what;
    EXPECT_EQ(stored->stamp(), index_json_stamp(dir.path())) << c.what;
  }
}

}  // namespace
}  // namespace orvek::intel
