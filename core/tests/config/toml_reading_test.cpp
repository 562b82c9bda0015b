// The TOML reader under the configuration files: a character outside ASCII
// where TOML allows none is refused with its place, before the TOML library
// sees it (the library's own check of such a character is undefined
// behaviour), and every place TOML does allow one still reads.
#include "config/toml_reading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs.hpp"
#include "config/settings.hpp"

namespace orvek::config {
namespace {

namespace stdfs = std::filesystem;

struct Refused {
  const char* text;
  std::size_t line, column;
};

// Each text is refused with `error` (in full, or only containing it) at its place.
void expect_refused(const std::vector<Refused>& cases, std::string_view error, bool whole) {
  for (const Refused& c : cases) {
    const TomlDocument doc = parse_toml_document(c.text);
    EXPECT_FALSE(doc.ok()) << c.text;
    if (whole) {
      EXPECT_EQ(doc.error, error) << c.text;
    } else {
      EXPECT_NE(doc.error.find(error), std::string::npos) << c.text << ": " << doc.error;
    }
    EXPECT_EQ(doc.line, c.line) << c.text;
    EXPECT_EQ(doc.column, c.column) << c.text;
  }
}

TEST(TomlReading, CharactersOutsideAsciiAreRefusedWhereTomlAllowsNone) {
  expect_refused({
      {"\xC3\xA9 = 1\n", 1, 1},
      {"a = 1\nb\xC3\xA9 = 2\n", 2, 2},
      {"[\xE3\x81\x82]\n", 1, 2},
      {"[a.\xC3\xA9]\n", 1, 4},
      {"a = 1 \xC3\xA9\n", 1, 7},
      {"x = { \xC3\xA9 = 1 }\n", 1, 7},
      {"a = [\"x\", \xE3\x81\x82]\n", 1, 11},
      {"a = \"x\"\n\xC2\xA0" "b = 1\n", 2, 1},
      {"a = \"\"\"\\\xC3\xA9\"\"\"\n", 1, 9},
      {"a = '''x'''\xEF\xAC\x80\n", 1, 12},
      {"a = \"x\"\xEF\xBC\x9D" "1\n", 1, 8},
      // A quote inside a bare word opens no string: the library reads the
      // word on to its end.
      {"a = 2\"\xC3\xAB\"\n", 1, 7},
      {"a = tru'\xC3\xAB'\n", 1, 9},
  }, "only ASCII characters are allowed", false);
}

// A table header must name its table, an array's item cannot start with a
// brace, and a date with one digit after it is no date-time: the library
// takes each for granted.
TEST(TomlReading, HeadersWithoutANameAndBracesForItemsAreRefused) {
  expect_refused({{"[\n", 1, 2}, {"a = 1\n  [#\n", 2, 4}, {"[[[a]]]\n", 1, 3}, {"[ ,\n", 1, 3}, {"[[ `\n", 1, 4},
                  {"[`=", 1, 2}},
                 "expected a table name after '['", true);
  expect_refused({{"a = [}\n", 1, 6}, {"a = [\n  1,\n}\n", 3, 1}, {"a = [ # x\n }", 2, 2}, {"a = [[1], }]", 1, 11}},
                 "expected a value or ']', saw '}'", true);
  expect_refused({{"a = 1979-05-27 0\n", 1, 17}, {"a = [1979-05-27 7]", 1, 18}, {"a = 1979-05-2_7 1#", 1, 18}},
                 "expected a time after the date", true);
  // Dates with and without a time still read.
  const TomlDocument dates =
      parse_toml_document("a = 1979-05-27 07:32:00Z\nb = 1979-05-27\nc = [1979-05-27, 1979-05-27 00:00:00]\n");
  ASSERT_TRUE(dates.ok()) << dates.error_with_place();
  EXPECT_TRUE(dates.table->at_path("a").is_date_time());
  EXPECT_TRUE(dates.table->at_path("b").is_date());
  // Headers of every form, and arrays that open a line inside a value.
  const TomlDocument doc =
      parse_toml_document("a = [\n  [1],\n  ['x'],\n]\n[b]\n[[c]]\n[ \"d\" ]\n[ 'e' . f ]\n[ g ] # h\n");
  ASSERT_TRUE(doc.ok()) << doc.error_with_place();
  EXPECT_EQ(doc.table->at_path("a[1][0]").value<std::string>(), "x");
  for (const char* table : {"b", "c", "d", "e.f", "g"}) EXPECT_TRUE(doc.table->at_path(table)) << table;
}

TEST(TomlReading, CharactersOutsideAsciiReadInStringsQuotedKeysAndComments) {
  struct Case {
    const char* text;
    std::vector<std::string> path;  // to a string value
    std::string value;
  } cases[] = {
      {"a = \"\xC3\xA9\"\n", {"a"}, "\xC3\xA9"},
      {"\"\xC3\xA9\" = 'x'\n", {"\xC3\xA9"}, "x"},
      {"'\xE3\x81\x82 b' = 'x'\n", {"\xE3\x81\x82 b"}, "x"},
      {"a.\"\xC3\xA9\".b = 'x'\n", {"a", "\xC3\xA9", "b"}, "x"},
      {"[ \"\xE3\x81\x82\" ]\nx = 'y'\n", {"\xE3\x81\x82", "x"}, "y"},
      {"# \xE3\x81\x82\na = 'x' # \xC3\xA9\n", {"a"}, "x"},
      {"a = '''\xE3\x81\x82'''\n", {"a"}, "\xE3\x81\x82"},
      {"a = \"\"\"\n\xE3\x81\x82\"\"\"\n", {"a"}, "\xE3\x81\x82"},
      {"a = \"\"\"a\"\"\xC3\xA9\"\"\"\"\"\n", {"a"}, "a\"\"\xC3\xA9\"\""},
      {"a = \"\\t\xC3\xA9\\\"\xC3\xA9\"\n", {"a"}, "\t\xC3\xA9\"\xC3\xA9"},
      // A line-ending backslash trims up to the first character that is not
      // white space, which may lie outside ASCII.
      {"a = \"\"\"x\\\n   \xE3\x81\x82 y\"\"\"\n", {"a"}, "x\xE3\x81\x82 y"},
      {"a = \"\"\"x\\  \r\n\t\n  \xC3\xA9\\\n\xF0\x9F\x98\x80\"\"\"\n", {"a"}, "x\xC3\xA9\xF0\x9F\x98\x80"},
      {"a = { \"\xC3\xA9\" = \"\xC3\xA9\" }\n", {"a", "\xC3\xA9"}, "\xC3\xA9"},
      {"\xEF\xBB\xBF" "a = 'x'\n", {"a"}, "x"},
  };
  for (const auto& c : cases) {
    const TomlDocument doc = parse_toml_document(c.text);
    ASSERT_TRUE(doc.ok()) << c.text << ": " << doc.error_with_place();
    const toml::node* node = &*doc.table;
    for (const std::string& key : c.path) {
      ASSERT_NE(node->as_table(), nullptr) << c.text;
      node = node->as_table()->get(key);
      ASSERT_NE(node, nullptr) << c.text << ": no " << key;
    }
    ASSERT_NE(node->as_string(), nullptr) << c.text;
    EXPECT_EQ(node->as_string()->get(), c.value) << c.text;
  }
  // A fault after a rewritten string is still told at its own line.
  const TomlDocument late = parse_toml_document("a = \"\"\"x\\\n \xC3\xA9\"\"\"\nb = = 1\n");
  EXPECT_FALSE(late.ok());
  EXPECT_EQ(late.line, 3u) << late.error;
}

// The fuzz corpus of the TOML reader holds inputs that once went wrong; each
// reads as a settings file without fault, and the one with a character
// outside ASCII in a key counts as unusable.
TEST(TomlReading, TheFuzzCorpusReadsWithoutFault) {
  const stdfs::path corpus = stdfs::path(ORVEK_SOURCE_DIR) / "fuzz" / "corpus" / "toml";
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(corpus)) {
    names.push_back(entry.path().filename().string());
    (void)read_settings_file_checked(entry.path());
  }
  for (const char* seed : {"key-outside-ascii.toml", "line-ending-backslash.toml", "header-without-name.toml",
                           "quote-inside-a-bare-value.toml", "bracket-inside-a-bare-value.toml",
                           "brace-in-an-array.toml", "date-and-one-digit.toml", "settings.toml"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), seed), names.end()) << seed;
  }
  const SettingsRead bad = read_settings_file_checked(corpus / "key-outside-ascii.toml");
  ASSERT_TRUE(bad.problem.has_value());
  EXPECT_NE(bad.problem->find("at line 4, column 2"), std::string::npos) << *bad.problem;
  const SettingsRead good = read_settings_file_checked(corpus / "settings.toml");
  ASSERT_FALSE(good.problem.has_value()) << *good.problem;
  EXPECT_EQ(good.settings.user.name, "Zo\xC3\xAB \xC3\x98rsted");
  EXPECT_EQ(good.settings.budget.session_limit, 1e308);
  EXPECT_EQ(good.settings.providers.count("\xE3\x82\xAF\xE3\x83\xAD\xE3\x83\xBC\xE3\x83\x89"), 1u);
}

}  // namespace
}  // namespace orvek::config
