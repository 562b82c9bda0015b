/*
 * Checks the index cache kept in .orvek-ziru/index.json, both as text in memory and as a file on
 * disk. The save and load tests work in a temporary folder and pin the exact bytes written, while
 * the parse tests feed hand-built JSON straight to the parser. file_text builds most of those
 * texts from raw pieces, so one field can be malformed while the rest stays good. The parser
 * answers a bad text with no value, whereas loading from a folder turns a missing or unreadable
 * file into an empty cache.
 */
#include "intel/index_cache.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace orvek::intel {
namespace {

IndexCache sample_cache() {
  IndexCache cache;
  CachedFile a;
  a.size = 120;
  // The cast comes before the multiplication, so the product is worked out in 128 bits. The value
  // is 1700000000000000123.
  a.mtime_ns = static_cast<u128>(1'700'000'000) * 1'000'000'000u + 123;
  a.language = "Rust";
  // The second symbol's signature holds quotes, a tab and the control byte 0x01, each of which
  // JSON must escape. The first symbol has no container and the second has one, so both states go
  // through the round trip.
  a.symbols = {Symbol{"Parser", SymbolKind::Struct, 3, std::nullopt, true, "pub struct Parser {"},
               Symbol{"run", SymbolKind::Method, 7, std::string("Parser"), false, "fn run(&self) -> \"x\"\t\x01"}};
  a.imports = {Import{"crate::net", {"client", "Server"}, 1}};
  a.references = {"Parser", "client"};
  a.source_bytes = 118;
  CachedFile b;
  b.size = 5;
  b.language = "Python";
  b.symbols = {Symbol{"größe", SymbolKind::TypeAlias, 1, std::nullopt, false, "größe = int"}};
  b.source_bytes = 5;
  cache.files["src/lib.rs"] = a;
  cache.files["pkg/mod.py"] = b;
  return cache;
}

// Comparing caches alone would miss a change in layout, so the bytes are compared too: save, load
// and save again must give the same file. This fails if key order or number format depends on
// anything but the cache's content.
TEST(IndexCache, RoundTripAndByteIdenticalResave) {
  test::TempDir dir;
  const IndexCache cache = sample_cache();
  ASSERT_TRUE(save_index_cache(dir.path(), cache).ok());
  const std::string first = dir.read(".orvek-ziru/index.json");
  EXPECT_EQ(load_index_cache(dir.path()), cache);
  ASSERT_TRUE(save_index_cache(dir.path(), load_index_cache(dir.path())).ok());
  EXPECT_EQ(dir.read(".orvek-ziru/index.json"), first);
  // Compact, keys in declaration order, files in key order, escapes as JSON.
  EXPECT_EQ(first.find('\n'), std::string::npos);
  // This works as a check for compact output only because no text in sample_cache contains a colon
  // followed by a space. Keep that so when adding to the sample.
  EXPECT_EQ(first.find(": "), std::string::npos);
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this prefix. The mtime_ns of 0 comes from the second record, which never sets it.
  EXPECT_EQ(first.rfind("{\"version\":1,\"files\":{\"pkg/mod.py\":{\"size\":5,\"mtime_ns\":0,\"language\":\"Python\"", 0),
            0u);
  EXPECT_NE(first.find("\"signature\":\"fn run(&self) -> \\\"x\\\"\\t\\u0001\"}"), std::string::npos) << first;
  // An absent container is written as an explicit null, not left out, although the parser accepts
  // both.
  EXPECT_NE(first.find("\"container\":null,\"exported\":true"), std::string::npos);
  EXPECT_NE(first.find("größe"), std::string::npos);
}

// A folder without a cache is no error: load gives a default IndexCache. Saving then has to create
// the state folder itself, as nothing here makes it first.
TEST(IndexCache, EmptyCacheAndMissingFolder) {
  test::TempDir dir;
  EXPECT_EQ(load_index_cache(dir.path()), IndexCache{});
  ASSERT_TRUE(save_index_cache(dir.path(), IndexCache{}).ok());
  EXPECT_EQ(dir.read(".orvek-ziru/index.json"), "{\"version\":1,\"files\":{}}");
}

// A plain file already holds the folder's name, so the folder cannot be created whatever rights
// the test runs with. The failure must come back in the result.
TEST(IndexCache, SaveFailsWhenStateFolderCannotBeMade) {
  test::TempDir dir;
  dir.write(".orvek-ziru", "a file where the folder should be");
  EXPECT_FALSE(save_index_cache(dir.path(), sample_cache()).ok());
}

TEST(IndexCache, LargeMtimeSurvivesExactly) {
  // The mtime is 2^128 - 1, the largest u128. The text is also compared with the serializer's
  // output below, so it must stay compact and keep the serializer's key order.
  const std::string text =
      "{\"version\":1,\"files\":{\"a.rs\":{\"size\":1,\"mtime_ns\":340282366920938463463374607431768211455,"
      "\"language\":\"Rust\",\"symbols\":[],\"imports\":[],\"references\":[],\"source_bytes\":1}}}";
  auto cache = parse_index_cache(text);
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->files.at("a.rs").mtime_ns, ~static_cast<u128>(0));
  EXPECT_EQ(serialize_index_cache(*cache), text);
  // 2^64 is the first value that does not fit in 64 bits. A reader that cut it to 64 bits would
  // give 0.
  auto above64 = parse_index_cache(
      "{\"version\":1,\"files\":{\"a.rs\":{\"size\":1,\"mtime_ns\":18446744073709551616,"
      "\"language\":\"Rust\",\"symbols\":[],\"imports\":[],\"references\":[],\"source_bytes\":1}}}");
  ASSERT_TRUE(above64);
  EXPECT_EQ(format_u128(above64->files.at("a.rs").mtime_ns), "18446744073709551616");
}

// Builds a one-file cache text with the given pieces substituted.
std::string file_text(const std::string& symbol, const std::string& extra_file_fields = "",
                      const std::string& import = "{\"module\":\"m\",\"names\":[],\"line\":1}",
                      const std::string& mtime = "7", const std::string& size = "3") {
  // The pieces are pasted in unquoted and unchecked, which lets a case pass an array as a symbol
  // or 07 as a number. extra_file_fields lands between two fields, so a non-empty value must bring
  // its own leading comma, as in ",\"extra\":[...]".
  return "{\"version\":1,\"files\":{\"a.rs\":{\"size\":" + size + ",\"mtime_ns\":" + mtime +
         ",\"language\":\"Rust\",\"symbols\":[" + symbol + "],\"imports\":[" + import +
         "],\"references\":[\"x\"]" + extra_file_fields + ",\"source_bytes\":3}}}";
}

const std::string kGoodSymbol =
    "{\"name\":\"f\",\"kind\":\"Function\",\"line\":2,\"container\":null,\"exported\":false,\"signature\":\"fn f()\"}";

// A string_view cannot be joined to a std::string with +, hence the std::string(...) around each
// use below.
constexpr std::string_view kEmptyRecord =
    "{\"size\":1,\"mtime_ns\":1,\"language\":\"Rust\",\"symbols\":[],\"imports\":[],\"references\":[],"
    "\"source_bytes\":1}";

TEST(IndexCache, StrictnessTable) {
  struct Case {
    std::string name;
    std::string text;
    // True when the parser gives a value and its version is 1, so a case does not tell a refusal
    // by the parser from an unsupported version.
    bool readable;
  };
  // Limits are tested just past their end: 18446744073709551616 is 2^64 for size, and the long
  // mtime ending in 456 is 2^128. The array form of a symbol is positional with exactly six items
  // (name, kind, line, container, exported, signature), so five and seven are refused. The key
  // b\"}.rs holds an escaped quote and a brace, which must not be taken for the end of a string or
  // a record.
  const std::vector<Case> cases = {
      {"good", file_text(kGoodSymbol), true},
      {"container missing",
       file_text("{\"name\":\"f\",\"kind\":\"Function\",\"line\":2,\"exported\":false,\"signature\":\"s\"}"), true},
      {"unknown keys with nested values skipped",
       file_text("{\"zz\":{\"a\":[1,{\"b\":null}]},\"name\":\"f\",\"kind\":\"Method\",\"line\":2,"
                 "\"exported\":true,\"signature\":\"s\"}",
                 ",\"extra\":[true,false,-1.5e3]"),
       true},
      {"kind as object with null", file_text("{\"name\":\"f\",\"kind\":{\"Method\":null},\"line\":2,"
                                             "\"exported\":true,\"signature\":\"s\"}"),
       true},
      {"symbol in array form", file_text("[\"f\",\"Struct\",2,null,true,\"s\"]"), true},
      {"keys in any order",
       file_text("{\"signature\":\"s\",\"exported\":true,\"line\":2,\"kind\":\"Enum\",\"name\":\"f\"}"), true},
      {"white space around tokens", " \n" + file_text(kGoodSymbol) + "\r\n\t ", true},
      {"version 2", "{\"version\":2,\"files\":{}}", false},
      {"files missing", "{\"version\":1}", false},
      {"version missing", "{\"files\":{}}", false},
      {"language null",
       "{\"version\":1,\"files\":{\"a.rs\":{\"size\":1,\"mtime_ns\":1,\"language\":null,\"symbols\":[],"
       "\"imports\":[],\"references\":[],\"source_bytes\":1}}}",
       false},
      {"source_bytes missing",
       "{\"version\":1,\"files\":{\"a.rs\":{\"size\":1,\"mtime_ns\":1,\"language\":\"Rust\",\"symbols\":[],"
       "\"imports\":[],\"references\":[]}}}",
       false},
      {"duplicate line in import", file_text(kGoodSymbol, "", "{\"module\":\"m\",\"names\":[],\"line\":1,\"line\":2}"),
       false},
      {"lower-case kind", file_text("{\"name\":\"f\",\"kind\":\"method\",\"line\":2,\"exported\":true,"
                                    "\"signature\":\"s\"}"),
       false},
      {"kind object with value", file_text("{\"name\":\"f\",\"kind\":{\"Method\":1},\"line\":2,\"exported\":true,"
                                           "\"signature\":\"s\"}"),
       false},
      {"unknown kind", file_text("{\"name\":\"f\",\"kind\":\"Variable\",\"line\":2,\"exported\":true,"
                                 "\"signature\":\"s\"}"),
       false},
      {"symbol array of five", file_text("[\"f\",\"Struct\",2,true,\"s\"]"), false},
      {"symbol array of seven", file_text("[\"f\",\"Struct\",2,null,true,\"s\",1]"), false},
      {"negative line", file_text("{\"name\":\"f\",\"kind\":\"Function\",\"line\":-2,\"exported\":true,"
                                  "\"signature\":\"s\"}"),
       false},
      {"size with fraction", file_text(kGoodSymbol, "", "{\"module\":\"m\",\"names\":[],\"line\":1}", "7", "12.0"),
       false},
      {"size with exponent", file_text(kGoodSymbol, "", "{\"module\":\"m\",\"names\":[],\"line\":1}", "7", "1e2"),
       false},
      {"size above 64 bits",
       file_text(kGoodSymbol, "", "{\"module\":\"m\",\"names\":[],\"line\":1}", "7", "18446744073709551616"), false},
      {"mtime above 128 bits",
       file_text(kGoodSymbol, "", "{\"module\":\"m\",\"names\":[],\"line\":1}", "340282366920938463463374607431768211456"),
       false},
      {"mtime leading zero", file_text(kGoodSymbol, "", "{\"module\":\"m\",\"names\":[],\"line\":1}", "07"), false},
      {"exported as number", file_text("{\"name\":\"f\",\"kind\":\"Function\",\"line\":2,\"exported\":1,"
                                       "\"signature\":\"s\"}"),
       false},
      {"names null", file_text(kGoodSymbol, "", "{\"module\":\"m\",\"names\":null,\"line\":1}"), false},
      {"trailing text", file_text(kGoodSymbol) + "x", false},
      {"two values", file_text(kGoodSymbol) + "{}", false},
      {"truncated", file_text(kGoodSymbol).substr(0, 60), false},
      {"byte order mark", "\xEF\xBB\xBF" + file_text(kGoodSymbol), false},
      {"invalid utf-8", "{\"version\":1,\"files\":{\"\xFF\":{}}}", false},
      {"lone surrogate", file_text("{\"name\":\"\\ud800\",\"kind\":\"Function\",\"line\":2,\"exported\":true,"
                                   "\"signature\":\"s\"}"),
       false},
      {"duplicate version", "{\"version\":1,\"version\":1,\"files\":{}}", false},
      {"top value an array of wrong length", "[1]", false},
      // Records are found first and read apart: white space and separators
      // between them, and a record that does not end where its value does.
      {"white space between records",
       "{\"version\":1,\"files\":{ \"a.rs\" :\n" + std::string(kEmptyRecord) + " ,\n\t\"b\\\"}.rs\": " +
           std::string(kEmptyRecord) + " }}",
       true},
      {"record followed by a stray bracket",
       "{\"version\":1,\"files\":{\"a.rs\":" + std::string(kEmptyRecord) + "],\"b.rs\":" +
           std::string(kEmptyRecord) + "}}",
       false},
      {"record value a number", "{\"version\":1,\"files\":{\"a.rs\":1}}", false},
      {"record key not a string", "{\"version\":1,\"files\":{a:" + std::string(kEmptyRecord) + "}}", false},
      {"empty text", "", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_index_cache(c.text);
    const bool readable = parsed.has_value() && parsed->version == 1;
    // The case name is printed on failure, and the loop goes on, so one run reports every row that
    // is wrong.
    EXPECT_EQ(readable, c.readable) << c.name;
  }
}

TEST(IndexCache, ValuesReadFromLooseForms) {
  auto loose = parse_index_cache(file_text(
      "{\"name\":\"f\\u00e9\\n\",\"kind\":{\"Method\":null},\"line\":2,\"exported\":true,\"signature\":\"s\"}"));
  ASSERT_TRUE(loose);
  const Symbol& s = loose->files.at("a.rs").symbols.at(0);
  EXPECT_EQ(s.name, "f\xC3\xA9\n");
  EXPECT_EQ(s.kind, SymbolKind::Method);
  EXPECT_FALSE(s.container.has_value());

  auto array = parse_index_cache(file_text("[\"g\",\"Struct\",9,\"Outer\",true,\"sig\"]"));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->files.at("a.rs").symbols.at(0),
            (Symbol{"g", SymbolKind::Struct, 9, std::string("Outer"), true, "sig"}));

  // The same path twice: the later record stands.
  auto dup = parse_index_cache(
      "{\"version\":1,\"files\":{\"a.rs\":{\"size\":1,\"mtime_ns\":1,\"language\":\"Rust\",\"symbols\":[],"
      "\"imports\":[],\"references\":[],\"source_bytes\":1},\"a.rs\":{\"size\":2,\"mtime_ns\":1,\"language\":"
      "\"Rust\",\"symbols\":[],\"imports\":[],\"references\":[],\"source_bytes\":1}}}");
  ASSERT_TRUE(dup);
  // Only size differs between the two records, so 2 proves which one was kept. Repeated paths are
  // thus allowed, while a repeated field such as version or line makes the whole text unreadable.
  EXPECT_EQ(dup->files.at("a.rs").size, 2u);
}

TEST(IndexCache, UnreadableFileLoadsEmpty) {
  test::TempDir dir;
  dir.write(".orvek-ziru/index.json", "{\"version\":2,\"files\":{}}");
  EXPECT_EQ(load_index_cache(dir.path()), IndexCache{});
  // The first 50 characters end just after the colon of mtime_ns, so the text stops where a number
  // is due.
  dir.write(".orvek-ziru/index.json", file_text(kGoodSymbol).substr(0, 50));
  EXPECT_EQ(load_index_cache(dir.path()), IndexCache{});
  dir.write(".orvek-ziru/index.json", file_text(kGoodSymbol));
  // The good text goes to the same path as the two bad ones, which shows that their empty results
  // came from the content and not from a wrong file name.
  EXPECT_EQ(load_index_cache(dir.path()).files.size(), 1u);
}

}  // namespace
}  // namespace orvek::intel
