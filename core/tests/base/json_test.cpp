/*
 * Checks the JSON layer on top of the nlohmann library: three parses, the printing of values and
 * the Record reader. parse_strict refuses repeated keys and keeps key order, parse_value sorts the
 * keys and lets the last repeated one win, and parse_keeping_duplicates leaves repeated keys in
 * place. Record then takes a parsed value, in object or array form, and hands out typed fields or
 * an error that names the fault. Many checks compare whole error texts, so a change of wording
 * breaks them.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

using orvek::Json;
namespace json = orvek::json;

TEST(StrictJson, RejectsWhatTheLibraryWouldAccept) {
  struct Case {
    std::string text;
    std::string error_part;
  };
  // The library by itself skips a leading byte-order mark, takes repeated keys and sets no depth
  // limit; the other rows are faults it finds as well.
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"x":{"b":1,"b":1}})", "duplicate field `b`"},
      {"{} x", "parse error"},
      {"{\"a\":\"\xFF\"}", "parse error"},
      {std::string(200, '[') + std::string(200, ']'), "recursion limit"},
      {"", "parse error"},
  };
  for (const auto& c : cases) {
    auto r = json::parse_strict(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    // The library starts its messages with an exception tag, which must not reach the caller.
    EXPECT_EQ(r.error().find("[json.exception"), std::string::npos) << r.error();
  }
  // Same key in sibling objects is fine; order is kept.
  auto ok = json::parse_strict(R"([{"b":1,"a":2},{"b":3}])");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(json::compact(ok.value()), R"([{"b":1,"a":2},{"b":3}])");
}

// The three parses refuse the same faults; they differ only in what they do
// with a repeated key, which the parse for record readers keeps in place.
TEST(StrictJson, EveryParseRefusesTheSameFaults) {
  // Repeated keys are not in this list because, of the three parses, only parse_strict refuses
  // them.
  const std::string faults[] = {"\xEF\xBB\xBF{}", "{} x", "{\"a\":\"\xFF\"}",
                                std::string(200, '[') + std::string(200, ']'), ""};
  for (const auto& text : faults) {
    EXPECT_FALSE(json::parse_strict(text).ok()) << text;
    EXPECT_FALSE(json::parse_value(text).ok()) << text;
    EXPECT_FALSE(json::parse_keeping_duplicates(text).ok()) << text;
  }
  auto kept = json::parse_keeping_duplicates(R"({"a":1,"b":{"c":2,"c":[3]},"a":4})");
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(json::compact(kept.value()), R"({"a":1,"b":{"c":2,"c":[3]},"a":4})");
}

TEST(StrictJson, PrettyFormMatchesStoredFiles) {
  Json j = Json::object();
  j["repos"] = Json::array();
  j["name"] = "caf\xC3\xA9\n";
  j["n"] = 1.0;
  // Keys stay in insertion order, an empty array stays on one line, UTF-8 is written as it is, and
  // 1.0 keeps its fraction so that it reads back as a floating point number.
  EXPECT_EQ(json::pretty(j), "{\n  \"repos\": [],\n  \"name\": \"caf\xC3\xA9\\n\",\n  \"n\": 1.0\n}");
}

TEST(RecordReader, ObjectAndArrayFormsWithNamedErrors) {
  // Returns the first error met, in the order open, name, path. With {"name":"a"} the record opens
  // and the name is read, and only the request for path fails.
  auto read_repo = [](const std::string& text) -> orvek::Result<std::pair<std::string, std::string>> {
    auto v = json::parse_strict(text);
    if (!v) return std::move(v).take_error();
    // The field list also gives the positions for the array form: element 0 is name, element 1 is
    // path.
    auto rec = json::Record::open_struct(v.value(), "Repo", {"name", "path"});
    if (!rec) return std::move(rec).take_error();
    auto name = rec->string("name");
    if (!name) return std::move(name).take_error();
    auto path = rec->string("path");
    if (!path) return std::move(path).take_error();
    return std::make_pair(name.value(), path.value());
  };
  struct Case {
    std::string text;
    std::string want;  // "name|path" or the error
  };
  // An unknown object field is ignored, whereas an extra array element is refused.
  const Case cases[] = {
      {R"({"name":"a","path":"/a","extra":[1]})", "a|/a"},
      {R"(["a","/a"])", "a|/a"},
      {R"({"name":"a"})", "missing field `path`"},
      {R"(["a"])", "invalid length 1, expected struct Repo with 2 elements"},
      {R"(["a","b","c"])", "invalid length 3, expected fewer elements in array"},
      {R"("x")", "invalid type: string \"x\", expected struct Repo"},
      {R"(5)", "invalid type: integer `5`, expected struct Repo"},
      {R"({"name":1,"path":"p"})", "invalid type: integer `1`, expected a string"},
      {R"({"name":true,"path":"p"})", "invalid type: boolean `true`, expected a string"},
      {R"({"name":null,"path":"p"})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = read_repo(c.text);
    const std::string got = r.ok() ? r->first + "|" + r->second : r.error();
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(RecordReader, VariantNameAndSingleElementWording) {
  auto v = json::parse_strict("[]").value();
  auto rec = json::Record::open(v, "struct variant Background::Solid", {"color"});
  // An empty array still opens; the missing element is reported only when the field is asked for.
  // open takes the whole description as given, while open_struct puts "struct" before the name.
  ASSERT_TRUE(rec.ok());
  EXPECT_EQ(rec->string("color").error(), "invalid length 0, expected struct variant Background::Solid with 1 element");
}

TEST(RecordReader, NumbersAndDefaults) {
  // 4294967296 is 2^32, one more than a u32 can hold. An integer out of range is reported as an
  // invalid value, a fraction where an integer is due as an invalid type.
  auto v = json::parse_strict(R"({"a":-1,"b":4294967296,"c":1.5})").value();
  auto rec = json::Record::open_struct(v, "T", {"a", "b", "c", "d"}).value();
  EXPECT_EQ(rec.i64("a").value(), -1);
  EXPECT_EQ(rec.u64("a").error(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(json::as_u32(*rec.find("b")).error(), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(rec.f64("c").value(), 1.5);
  EXPECT_EQ(rec.i64("c").error(), "invalid type: floating point `1.5`, expected i64");
  // d is a listed field that the object lacks, so the default comes back.
  EXPECT_EQ(rec.u64_or("d", 7).value(), 7u);
  EXPECT_EQ(rec.string_or("d", "x").value(), "x");
  EXPECT_TRUE(rec.string_list_or("d").value().empty());
}

TEST(FreeFormValues, SortedKeysAndLastDuplicateWins) {
  auto v = json::parse_value(R"({"command":"ls","cwd":"/","command":"pwd","n":[1,2.5,null]})");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(json::compact(v.value()), R"({"command":"pwd","cwd":"/","n":[1,2.5,null]})");
  // Converting to the ordered type cannot bring back the order of the text, since the parse has
  // already sorted the keys.
  EXPECT_EQ(json::compact(json::to_ordered(v.value())), R"({"command":"pwd","cwd":"/","n":[1,2.5,null]})");
  EXPECT_FALSE(json::parse_value("\xEF\xBB\xBF{}").ok());
}

// Long string values are read apart from the rest of the text; the value,
// and the message for a text that is refused, are the library's own.
TEST(FreeFormValues, LongStringsReadAsTheLibraryReadsThem) {
  const std::string pad(5000, 'p');
  // The library's own parse decides what is expected of each text; the grouping into read and
  // refused is for the reader and is not checked.
  const std::string texts[] = {
      // Read.
      R"({"path":"a.txt","contents":")" + pad + R"(\n\t\"q\" \\ \/ \b\f\r \u00e9\u4E2D \ud83d\ude00 \u0000 end"})",
      R"({"contents" : ")" + pad + R"(", "n": [1, -2.5e3, true, null, ")" + pad + R"(x"], "z": "short"})",
      R"({")" + pad + R"(": ")" + pad + R"(k", "k": 1})",        // a long key stays with the library
      R"({"a": ")" + pad + R"(1", "a": ")" + pad + R"(2"})",     // the last repeated key wins
      "\"" + pad + "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"",      // a string alone, raw UTF-8
      "  [\"" + pad + "\"  ,\n\"" + pad + "\" ]  ",
      // Refused.
      R"({"contents":")" + pad + R"(\x"})",                       // unknown escape
      R"({"contents":")" + pad + R"(\u12G4"})",                   // not hex
      R"({"contents":")" + pad + R"(\ud83d"})",                   // a high half alone
      R"({"contents":")" + pad + R"(\ud83d\u0041"})",             // a high half before another
      R"({"contents":")" + pad + R"(\ude00"})",                   // a low half alone
      R"({"contents":")" + pad + "\t\"}",                        // a raw control character
      R"({"contents":")" + pad + "\xED\xA0\x80\"}",              // a surrogate written in UTF-8
      R"({"contents":")" + pad + "\xC0\xAF\"}",                  // an overlong form
      R"({"contents":")" + pad + R"(" "path": "a"})",              // a comma missing after it
      R"({"contents":")" + pad + R"("} x)",                        // text after the value
      R"({"contents":")" + pad,                                    // not closed
      R"({"contents":")" + pad + R"(\)",                           // cut in an escape
      R"({"a": tru")" + pad + R"("})",                             // refused before the string
  };
  for (const std::string& text : texts) {
    const auto ours = json::parse_value(text);
    std::string library_error;
    orvek::JsonValue library;
    try {
      library = orvek::JsonValue::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
      library_error = json::parse_error_text(e);
    }
    // Texts run to thousands of characters, so a failure shows the first 60 bytes and the last 30;
    // the min keeps the start position from wrapping below zero for a shorter text.
    const std::string shown = text.substr(0, 60) + "…" + text.substr(text.size() - std::min<std::size_t>(text.size(), 30));
    if (library_error.empty()) {
      ASSERT_TRUE(ours.ok()) << shown << ": " << ours.error();
      EXPECT_EQ(ours.value(), library) << shown;
    } else {
      ASSERT_FALSE(ours.ok()) << shown;
      EXPECT_EQ(ours.error(), library_error) << shown;
    }
  }
}
