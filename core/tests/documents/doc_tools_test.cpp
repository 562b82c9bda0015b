// The read_doc and check_doc answers, through the executor the run loop uses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "protocol/agent_mode.hpp"
#include "documents/doc_tools.hpp"
#include "documents/xlsx_writer.hpp"
#include "fixtures.hpp"
#include "tools/executor.hpp"
#include "tools/tool_sets.hpp"
#include "support/temp_dir.hpp"
#include "zip_maker.hpp"

using namespace orvek;
using test::document_fixture;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::Field;
using ::testing::StartsWith;

namespace {

// Runs one tool call the way a model would make it and returns the answer as text. Refusals come
// back in the same string, starting with "error: ", so the tests compare text and need no separate
// error path. The cancel flag stays false throughout, and without a scope no extra files are
// granted.
std::string run(const std::filesystem::path& root, const char* name, const JsonValue& input,
                const tools::ReadScope& scope = {}) {
  std::atomic<bool> cancel{false};
  return tools::execute_tool(root, protocol::ToolCall{"t1", name, input}, cancel, scope);
}

}  // namespace

TEST(DocTools, ReadDocAnswers) {
  test::TempDir dir;
  std::filesystem::copy_file(document_fixture("budget.xlsx"), dir / "budget.xlsx");
  // The answer is a line naming how the file was read, a blank line or line break, then the text.
  // A workbook's text itself begins with a line break, which is why an empty line stands before
  // the first heading here and none does for plain text.
  EXPECT_EQ(run(dir.path(), "read_doc", {{"path", "budget.xlsx"}}),
            "[read via spreadsheet]\n\n## Sheet: Sales & Costs\nRegion\tQ1\tQ2\tTotal\nNorth\t10\t12.5\t=B2+C2\n"
            "South\t7\t9\t=B3+C3\n\n\n## Sheet: Notes\nLine one with a break\ntab here\n\n");
  dir.write("blank.md", " \n\t\n");
  EXPECT_EQ(run(dir.path(), "read_doc", {{"path", "blank.md"}}),
            "(" + (dir / "blank.md").string() + " read via plain text, but it contains no text)");
  // The same name is asked for before and after the file exists. A missing file is reported as
  // missing even when its extension is a legacy one; the advice to save as .pptx needs the file to
  // be there.
  EXPECT_EQ(run(dir.path(), "read_doc", {{"path", "old.ppt"}}), "error: no such file: " + (dir / "old.ppt").string());
  dir.write("old.ppt", "x");
  EXPECT_EQ(run(dir.path(), "read_doc", {{"path", "old.ppt"}}),
            "error: `.ppt` is the legacy binary format, which can't be read directly. Open it and save as .pptx, then "
            "try again.");
  // A long text is cut like every tool output.
  dir.write("long.txt", std::string(70000, 'a'));
  // The header counts towards the limit: "[read via plain text]" and its line break are 22 bytes,
  // so the answer has 70022 bytes, and cutting 10022 leaves 60000.
  const std::string cut = run(dir.path(), "read_doc", {{"path", "long.txt"}});
  EXPECT_THAT(cut, StartsWith("[read via plain text]\naaa"));
  EXPECT_THAT(cut, EndsWith("\n\u2026 [truncated 10022 bytes]"));
}

TEST(DocTools, ReadingStaysWithinWhatTheReadingToolsMayReach) {
  test::TempDir project;
  test::TempDir elsewhere;
  const auto outside = elsewhere.write("memo.md", "outside text");
  // The absolute path leads out of the project root, so the call is refused. Below, the same call
  // succeeds because the scope names that very file.
  const std::string refused = run(project.path(), "read_doc", {{"path", outside.string()}});
  EXPECT_THAT(refused, StartsWith("error: "));
  // A file attached to the request may be read wherever it lies.
  EXPECT_EQ(run(project.path(), "read_doc", {{"path", outside.string()}}, tools::ReadScope{{outside}}),
            "[read via plain text]\noutside text");
}

TEST(DocTools, CheckDocAnswers) {
  test::TempDir dir;
  std::filesystem::copy_file(document_fixture("report.docx"), dir / "report.docx");
  const std::string shown = (dir / "report.docx").string();
  // Without `expect` there is nothing to pass or fail, so the answer gives the word count alone.
  EXPECT_EQ(run(dir.path(), "check_doc", {{"path", "report.docx"}}), "Opened " + shown + " \u2014 22 words.");
  // One string instead of a list, or a list with a number in it, is not
  // what the schema offers: the model is told rather than nothing checked.
  EXPECT_EQ(run(dir.path(), "check_doc", {{"path", "report.docx"}, {"expect", "Nowhere"}}),
            "error: argument `expect` must be an array, not a string");
  // One wrong element rejects the whole list before anything is compared. The index counts from
  // zero, so 42 in second place is `expect[1]`.
  EXPECT_EQ(run(dir.path(), "check_doc",
                {{"path", "report.docx"}, {"expect", JsonValue::array({"quarterly REPORT", 42, "north", "  "})}}),
            "error: argument `expect[1]` must be a string, not an integer");
  // Matching ignores letter case, so "quarterly REPORT" finds "Quarterly Report". The blank item
  // still counts towards the total of 3 and does not make the check fail.
  EXPECT_EQ(run(dir.path(), "check_doc",
                {{"path", "report.docx"}, {"expect", JsonValue::array({"quarterly REPORT", "north", "  "})}}),
            "\u2705 PASS \u2014 " + shown + " (22 words): all 3 expected item(s) present.");
  // "Revenue" is in the document and is left out of the list; the missing items are quoted as the
  // caller wrote them.
  EXPECT_EQ(run(dir.path(), "check_doc",
                {{"path", "report.docx"}, {"expect", JsonValue::array({"Summary", "Revenue", "Appendix B"})}}),
            "\u274C FAIL \u2014 " + shown +
                " (22 words): missing \"Summary\", \"Appendix B\". Fix the document and re-check.");
  dir.write("broken.xlsx", "not a workbook");
  // A file that cannot be opened is a failed check, not an "error: " answer, so the model reads it
  // as a verdict on the document.
  EXPECT_EQ(run(dir.path(), "check_doc", {{"path", "broken.xlsx"}, {"expect", JsonValue::array({"x"})}}),
            "\u274C FAIL \u2014 could not open " + (dir / "broken.xlsx").string() +
                ": could not read the document: Not a zip archive");
}

// The reader shows a model the first rows of a long sheet; a check looks at
// every row, so a value far down is found, not called missing.
TEST(DocTools, CheckDocLooksAtEveryRowOfALongSheet) {
  test::TempDir dir;
  std::string rows = "Item,Amount\n";
  // The header is the sheet's first row, so "row 400" and later lie beyond the 400 rows the reader
  // shows. The amount 2997 belongs to row 999, since 999 * 3 = 2997.
  for (int i = 1; i <= 1000; ++i) rows += "row " + std::to_string(i) + "," + std::to_string(i * 3) + "\n";
  ASSERT_TRUE(documents::write_xlsx(dir / "long.xlsx", {{"Data", rows, {}}}, std::nullopt).ok());
  const std::string shown = (dir / "long.xlsx").string();
  EXPECT_THAT(run(dir.path(), "check_doc", {{"path", "long.xlsx"}, {"expect", JsonValue::array({"row 401", "row 1000", "2997"})}}),
              StartsWith("\u2705 PASS \u2014 " + shown));
  EXPECT_THAT(run(dir.path(), "check_doc", {{"path", "long.xlsx"}, {"expect", JsonValue::array({"row 1001"})}}),
              EndsWith("missing \"row 1001\". Fix the document and re-check."));
  // 1001 rows with the header, less the 400 shown, leave 601.
  EXPECT_THAT(run(dir.path(), "read_doc", {{"path", "long.xlsx"}}), ::testing::HasSubstr("\u2026 (601 more rows)"));
}

TEST(DocTools, WordsAreRunsOfNonWhiteSpace) {
  EXPECT_EQ(documents::count_words(""), 0u);
  EXPECT_EQ(documents::count_words("  one\ttwo\n\nthree  "), 3u);
  // The no-break space (U+00A0) and the ideographic space (U+3000) separate words, a hyphen does
  // not: "a", "b" and "c-d" make 3. The literal is split because "b" and "c" are hex digits and
  // would otherwise be taken into the escape before them.
  EXPECT_EQ(documents::count_words("a\xC2\xA0" "b\xE3\x80\x80" "c-d"), 3u);
}

TEST(DocTools, OfferedInEveryModeThatListsThem) {
  EXPECT_TRUE(tools::tool_is_available("read_doc"));
  EXPECT_TRUE(tools::tool_is_available("check_doc"));
  for (const auto mode : {protocol::AgentMode::Ziru, protocol::AgentMode::Work, protocol::AgentMode::Chat,
                          protocol::AgentMode::Motion}) {
    // read_doc has to be listed in all four modes named here; check_doc is asserted for Work
    // alone.
    EXPECT_THAT(tools::tools_for_mode(mode), Contains(Field(&protocol::ToolDefinition::name, "read_doc")));
  }
  EXPECT_THAT(tools::tools_for_mode(protocol::AgentMode::Work),
              Contains(Field(&protocol::ToolDefinition::name, "check_doc")));
}
