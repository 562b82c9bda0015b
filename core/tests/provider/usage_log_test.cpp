/*
 * Follows usage records from a request to the log and on to the reports. Token counts are priced,
 * appended as JSON lines under the project folder, loaded again, summed by model and exported as
 * CSV. Loading judges each line separately, so a bad one is skipped and its neighbours survive.
 * The CSV tests let Python and LibreOffice read the export, so the quoting is judged by other
 * programs than the one that wrote it; the second is skipped where soffice is not found.
 */
#include "provider/usage_log.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "base/json.hpp"
#include "config/state_dir.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "config/model_catalog.hpp"
#include "support/python.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::provider;
using protocol::TokenUsage;

namespace {

// Gives the log's text without going through load_usage, so that a test can check the exact form
// of each line.
std::string log_text(const test::TempDir& dir) { return dir.read(".orvek-ziru/usage.jsonl"); }

// What a Python snippet prints as JSON, run on `file` (its sys.argv[1]).
JsonValue python_json(const std::string& script, const std::filesystem::path& file) {
  platform::SpawnOptions spawn;
  spawn.program = test::python3();
  spawn.args = {"-c", script, file.string()};
  auto out = platform::run(spawn);
  // ASSERT cannot be used in a function that returns a value. The check is therefore repeated as
  // an early return, because the lines below read a result that is not there when the program
  // failed to run.
  EXPECT_TRUE(out.ok()) << out.error();
  if (!out.ok()) return {};
  EXPECT_EQ(out->exit_code, 0) << out->err;
  return JsonValue::parse(out->out, nullptr, false);
}

}  // namespace

TEST(UsageLog, RequestCostFromTheModelPrices) {
  const auto prices = config::model_prices("claude-sonnet-4-5");
  ASSERT_TRUE(prices);
  // The order is input, output, cache read, cache write. Prices are per million tokens, so this
  // costs 2 times the input price, 0.5 times the output price, 1 times the input price with the
  // read factor and 0.4 times with the write factor.
  const TokenUsage usage{2'000'000, 500'000, 1'000'000, 400'000};
  const double expected = (2'000'000 * prices->input_per_mtok + 500'000 * prices->output_per_mtok +
                           1'000'000 * prices->input_per_mtok * prices->cache_read_factor +
                           400'000 * prices->input_per_mtok * prices->cache_write_factor) /
                          1e6;
  EXPECT_DOUBLE_EQ(request_cost("claude-sonnet-4-5", usage), expected);
  EXPECT_GT(expected, 0);
  // A model without a known price costs 0 and is not an error.
  EXPECT_EQ(request_cost("my-local-llama", usage), 0.0);
}

TEST(UsageLog, AppendAndLoadRoundTrip) {
  test::TempDir dir;
  const std::string root = dir.path().string() + " \n";  // trimmed before the path is formed
  // The quotes in the provider name must be escaped in the log. The costs 0.1 and 1e-7 have to
  // read back as the very same doubles, since the records are compared exactly below.
  const UsageRecord a{1700000000, "work \"A\"", "claude-sonnet-4-5", 10, 20, 30, 40, 0.1};
  const UsageRecord b{1, "", "", 0, 0, 0, 1, 1e-7};
  append_usage(root, a);
  // The second append must keep the first line, and each record ends with its own line feed.
  append_usage(root, b);
  EXPECT_EQ(log_text(dir),
            R"({"ts":1700000000,"provider":"work \"A\"","model":"claude-sonnet-4-5","input":10,"output":20,)"
            R"("cache_read":30,"cache_write":40,"cost":0.1})" "\n"
            R"({"ts":1,"provider":"","model":"","input":0,"output":0,"cache_read":0,"cache_write":1,"cost":1e-07})" "\n");
  EXPECT_EQ(load_usage(root), (std::vector<UsageRecord>{a, b}));
  // A missing log is an empty list.
  test::TempDir other;
  EXPECT_TRUE(load_usage(other.path().string()).empty());
}

TEST(UsageLog, RecordingSkipsRequestsWithoutTokens) {
  test::TempDir dir;
  // With all four counts at zero the function returns before it writes, so not even an empty log
  // appears.
  record_request_usage(dir.path().string(), "p", "claude-haiku-4-5", TokenUsage{});
  EXPECT_FALSE(std::filesystem::exists(config::project_state_dir(dir.path()) / "usage.jsonl"));
  // One token of one kind is enough for a record, even when the model has no price and the cost is
  // 0.
  const double cost = record_request_usage(dir.path().string(), "p", "unpriced", TokenUsage{5, 0, 0, 0});
  EXPECT_EQ(cost, 0.0);
  const auto records = load_usage(dir.path().string());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].input, 5u);
  EXPECT_EQ(records[0].cost, 0.0);
  // The caller passes no time, so ts is filled in during recording; the bound shows that it is a
  // clock value and not left at zero.
  EXPECT_GT(records[0].ts, 1'600'000'000u);
}

TEST(UsageLog, BadLinesAreSkippedOneByOne) {
  test::TempDir dir;
  const std::string good1 = R"({"ts":1,"provider":"p","model":"m","input":1,"output":2,"cache_read":3,"cache_write":4,"cost":0.5})";
  const std::string good2 = R"([2,"p","m",1,2,3,4,1])";  // positional form
  // Blanks around the object and an unknown key are accepted.
  const std::string extra = R"(  {"ts":3,"provider":"p","model":"m","input":1,"output":2,"cache_read":3,"cache_write":4,"cost":0,"x":[1]}  )";
  // After the empty line and the plain text, each entry breaks a single rule: the cost is absent,
  // a count is negative, ts has a fraction, a key appears twice, the cost is null, the cost is a
  // string, text follows the object, and the positional form has seven values instead of eight.
  const char* bad[] = {
      "",
      "some text",
      R"({"ts":1,"provider":"p","model":"m","input":1,"output":2,"cache_read":3,"cache_write":4})",
      R"({"ts":1,"provider":"p","model":"m","input":-1,"output":2,"cache_read":3,"cache_write":4,"cost":0})",
      R"({"ts":1.5,"provider":"p","model":"m","input":1,"output":2,"cache_read":3,"cache_write":4,"cost":0})",
      R"({"ts":1,"ts":1,"provider":"p","model":"m","input":1,"output":2,"cache_read":3,"cache_write":4,"cost":0})",
      R"({"ts":1,"provider":"p","model":"m","input":1,"output":2,"cache_read":3,"cache_write":4,"cost":null})",
      R"({"ts":1,"provider":"p","model":"m","input":1,"output":2,"cache_read":3,"cache_write":4,"cost":"1"})",
      R"({"ts":1,"provider":"p","model":"m","input":1,"output":2,"cache_read":3,"cache_write":4,"cost":1} x)",
      R"([2,"p","m",1,2,3,4])",
  };
  // The carriage return before the line feed must not spoil the first record.
  std::string text = good1 + "\r\n";
  for (const char* line : bad) text += std::string(line) + "\n";
  text += good2 + "\n" + extra;  // the last line without its line feed
  dir.write(".orvek-ziru/usage.jsonl", text);
  const auto records = load_usage(dir.path().string());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].ts, 1u);
  EXPECT_EQ(records[1], (UsageRecord{2, "p", "m", 1, 2, 3, 4, 1.0}));
  EXPECT_EQ(records[2].ts, 3u);
}

TEST(UsageLog, NonFiniteCostIsWrittenAsNullAndSkipped) {
  test::TempDir dir;
  // JSON has no infinity, so the cost becomes null, and the loader rejects a null cost. The
  // record's token counts are therefore gone from the loaded list as well, although the line is in
  // the file.
  append_usage(dir.path().string(), {1, "p", "m", 1, 0, 0, 0, std::numeric_limits<double>::infinity()});
  EXPECT_NE(log_text(dir).find(R"("cost":null})"), std::string::npos);
  EXPECT_TRUE(load_usage(dir.path().string()).empty());
}

TEST(UsageLog, Summary) {
  const auto prices = config::model_prices("claude-opus-4");
  ASSERT_TRUE(prices);
  // The priced model has exactly one million cache reads, so its saving is the input price per
  // million times 0.9, with no further scaling. The other models have cache reads too but add no
  // savings.
  const std::vector<UsageRecord> records = {
      {1, "x", "b-model", 1, 2, 3, 4, 0.5},
      {2, "y", "claude-opus-4", 10, 20, 1'000'000, 40, 1.5},
      {3, "z", "a-model", 100, 200, 300, 400, 2.0},
      {4, "x", "b-model", 1000, 2000, 3000, 4000, 0.25},
      {5, "x", "", 1, 1, 1, 1, 0},
  };
  const UsageSummary s = summarize_usage(records);
  ASSERT_EQ(s.by_model.size(), 4u);
  // Records without a model name form a group of their own, which sorts first.
  EXPECT_EQ(s.by_model[0].first, "");
  EXPECT_EQ(s.by_model[1].first, "a-model");
  EXPECT_EQ(s.by_model[2].first, "b-model");
  EXPECT_EQ(s.by_model[3].first, "claude-opus-4");
  // Two records share this model: input is 1 + 1000 = 1001, cost is 0.5 + 0.25 = 0.75, and the
  // last field counts the 2 requests.
  EXPECT_EQ(s.by_model[2].second, (ModelUsage{1001, 2002, 3003, 4004, 0.75, 2}));
  EXPECT_EQ(s.requests, 5u);
  // The totals run over all five records, the nameless model included: 1 + 10 + 100 + 1000 + 1 =
  // 1112.
  EXPECT_EQ(s.input, 1112u);
  EXPECT_EQ(s.output, 2223u);
  EXPECT_EQ(s.cache_read, 1'003'304u);
  EXPECT_EQ(s.cached_tokens, s.cache_read);
  EXPECT_EQ(s.cache_write, 4445u);
  EXPECT_DOUBLE_EQ(s.cost, 4.25);
  // Only the priced model saves, at 90% of its input price.
  EXPECT_DOUBLE_EQ(s.cache_savings, prices->input_per_mtok * 0.9);

  // Names that differ only in case stay separate groups, and the result is sorted whatever the
  // order of the records.
  const UsageSummary capitals = summarize_usage({{0, "", "b-model", 0, 0, 0, 0, 0},
                                                 {0, "", "A-model", 0, 0, 0, 0, 0},
                                                 {0, "", "a-model", 0, 0, 0, 0, 0}});
  ASSERT_EQ(capitals.by_model.size(), 3u);
  EXPECT_EQ(capitals.by_model[0].first, "A-model");
  EXPECT_EQ(capitals.by_model[1].first, "a-model");
  EXPECT_EQ(capitals.by_model[2].first, "b-model");
}

TEST(UsageLog, CsvReadsBackWithPythonsCsvModule) {
  // Without records the header line is still written.
  EXPECT_EQ(usage_csv({}), "timestamp,provider,model,input,output,cache_read,cache_write,cost\n");
  // The rows cover a comma, quotes and a line break inside a cell. Times are written in UTC: 0 is
  // the start of the Unix epoch, and the third value falls on the leap day of 2000. Costs are
  // rounded to six places, so 12.3456789 becomes 12.345679.
  const std::vector<UsageRecord> records = {
      {0, "plain", "m", 1, 2, 3, 4, 0.1},
      {1741338300, "a,b", "say \"hi\"", 5, 6, 7, 8, 12.3456789},
      {951782400, "line\nbreak", "", 0, 0, 0, 0, 0},
  };
  const std::string csv = usage_csv(records);
  test::TempDir dir;
  dir.write("usage.csv", csv);
  // newline='' stops Python from translating line ends, so the line break inside a quoted cell
  // reaches the csv module as it was written.
  const JsonValue rows = python_json(
      "import csv, json, sys\n"
      "with open(sys.argv[1], newline='') as f:\n"
      "    print(json.dumps(list(csv.reader(f))))\n",
      dir.path() / "usage.csv");
  const JsonValue expected = JsonValue::parse(R"([
    ["timestamp","provider","model","input","output","cache_read","cache_write","cost"],
    ["1970-01-01 00:00:00","plain","m","1","2","3","4","0.100000"],
    ["2025-03-07 09:05:00","a,b","say \"hi\"","5","6","7","8","12.345679"],
    ["2000-02-29 00:00:00","line\nbreak","","0","0","0","0","0.000000"]
  ])");
  EXPECT_EQ(rows, expected) << csv;
}

// Provider names and model ids are outside input (any model id can be typed,
// and the log lives in the project folder): opened in a spreadsheet, none
// of them may become a live formula or shift the columns, while the counts
// stay numbers. Read with the comma alone, and with the import's default
// separators (tab, comma and semicolon) and its formulas evaluated.
TEST(UsageLog, CsvCellsNeverOpenAsFormulasInLibreOffice) {
  if (!platform::program_exists("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  // Some texts start with a formula sign, others put it after a tab or carriage return. The last
  // three hide it behind a semicolon or tab, where an import that splits on those characters would
  // begin a new cell.
  const std::vector<std::string> hostile = {"=1+2",      "@SUM(1+1)",       "-2+3+cmd|' /C calc'!A0",
                                            "+1+1",      "\t=3+4",          "\r=5+6",
                                            "a;=7+8",    "b\t=HYPERLINK(1)", "c;d\t@SUM(2+2);-4+4"};
  std::vector<UsageRecord> records;
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    // The model column runs through the list backwards, so each text is tried in both columns. The
    // input count 1000 + i is different in each row and later shows that row and record belong
    // together.
    records.push_back({1700000000 + i, hostile[i], hostile[hostile.size() - 1 - i], 1000 + i, 20, 500, 0, 0.5});
  }
  // A harmless row, whose model name must come through unchanged at the end of the test.
  records.push_back({1700000100, "anthropic", "claude-sonnet-5", 7, 8, 9, 10, 0.25});
  // The first number is the separator as a character code: 44 is a comma, and 9/44/59 adds tab and
  // semicolon. 34 is the double quote that encloses a cell.
  for (const char* filter : {"CSV:44,34,76,1", "CSV:9/44/59,34,76,1,,0,false,false,false,false,false,-1,true"}) {
    SCOPED_TRACE(filter);
    test::TempDir dir;
    dir.write("usage.csv", usage_csv(records));

    platform::SpawnOptions convert;
    convert.program = "soffice";
    // A profile inside the temporary folder keeps the conversion apart from the user's own
    // LibreOffice settings and from an instance that is already running.
    convert.args = {"-env:UserInstallation=file://" + (dir.path() / "lo-profile").string(),
                    "--headless",
                    "--convert-to",
                    "ods",
                    std::string("--infilter=") + filter,
                    "--outdir",
                    dir.path().string(),
                    (dir.path() / "usage.csv").string()};
    platform::RunOptions patience;
    patience.timeout = std::chrono::seconds(240);
    auto converted = platform::run(convert, patience);
    ASSERT_TRUE(converted.ok()) << converted.error();
    // The exit code is not examined; what counts is that the converted file exists.
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "usage.ods")) << converted->out << converted->err;

    // Every non-empty cell as LibreOffice stored it: its type, text and formula.
    const JsonValue rows = python_json(
        "import json, sys, zipfile, xml.etree.ElementTree as ET\n"
        "T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'\n"
        "O = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'\n"
        "X = '{urn:oasis:names:tc:opendocument:xmlns:text:1.0}'\n"
        "root = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read('content.xml'))\n"
        "rows = []\n"
        "for row in root.iter(T + 'table-row'):\n"
        "    cells = []\n"
        "    for c in row.findall(T + 'table-cell'):\n"
        "        text = '\\n'.join(''.join(p.itertext()) for p in c.findall(X + 'p'))\n"
        "        # Equal cells side by side are stored once, with how many there are.\n"
        "        repeat = min(int(c.get(T + 'number-columns-repeated') or '1'), 64)\n"
        "        cells += [[c.get(O + 'value-type') or '', text, c.get(T + 'formula') or '']] * repeat\n"
        "    while cells and cells[-1] == ['', '', '']:\n"
        "        cells.pop()\n"
        "    if cells:\n"
        "        rows.append(cells)\n"
        "print(json.dumps(rows))\n",
        dir.path() / "usage.ods");
    ASSERT_EQ(rows.size(), records.size() + 1) << rows.dump();
    // Row 0 is the header, so row r belongs to records[r - 1].
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const JsonValue& row = rows[r];
      // A tab or semicolon that escaped its quoting would split a cell under the second filter and
      // show up here as a ninth column.
      ASSERT_EQ(row.size(), 8u) << row.dump();
      for (std::size_t c = 0; c < row.size(); ++c) {
        EXPECT_EQ(row[c][2].get<std::string>(), "") << "a live formula in row " << r << ": " << row.dump();
      }
      const UsageRecord& record = records[r - 1];
      // The texts read back as texts that still say what was logged.
      const std::pair<std::size_t, const std::string*> texts[] = {{1, &record.provider}, {2, &record.model}};
      for (auto [c, logged] : texts) {
        EXPECT_EQ(row[c][0].get<std::string>(), "string") << row.dump();
        std::string shown = row[c][1].get<std::string>();
        std::string wanted = *logged;
        // A tab is a mark of its own in the sheet, a carriage return a line break.
        for (char blank : {'\r', '\n', '\t'}) {
          std::erase(shown, blank);
          std::erase(wanted, blank);
        }
        // Compares only the end, because the export may put something in front of a text to keep
        // it from being a formula. For "=1+2" the cell may show a prefix, but must still end in
        // =1+2.
        EXPECT_TRUE(shown.ends_with(wanted)) << shown << " for " << *logged;
      }
      // The five columns from input to cost must be stored as numbers, so protecting the text
      // columns must not turn these into texts.
      for (std::size_t c = 3; c < 8; ++c) EXPECT_EQ(row[c][0].get<std::string>(), "float") << row.dump();
      EXPECT_EQ(row[3][1].get<std::string>(), std::to_string(record.input));
    }
    EXPECT_EQ(rows[records.size()][2][1].get<std::string>(), "claude-sonnet-5");
  }
}
