// A whole run against the loopback model server: the agent notes findings,
// then writes a cited Word report, a workbook with a bar chart, a deck with
// speaker notes and a PDF; it reads each one back, and LibreOffice opens the
// Office files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/run_loop.hpp"
#include "host/browser.hpp"
#include "office_checks.hpp"
#include "support/model_server.hpp"
#include "support/scripted_run.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::agent;
using namespace orvek::protocol;
using test::ModelServer;
using test::ScriptedToolCall;
using test::ScriptedTurn;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Takes the input as a JSON value and dumps it, so quotes and line breaks in the markdown below
// are escaped correctly.
ScriptedToolCall call(std::string id, std::string name, const JsonValue& input) {
  return ScriptedToolCall{std::move(id), std::move(name), {input.dump()}};
}

}  // namespace

TEST(WriteDocsEndToEnd, ReportWorkbookDeckAndPdf) {
  if (!platform::program_exists("curl")) GTEST_SKIP() << "curl is not installed";
  if (!test::office_peers_present() || !host::find_browser()) GTEST_SKIP() << "office peers or browser missing";
  test::TempDir project;
  ModelServer server;

  // The findings get a turn of their own because the report in the next turn cites them as [f1]
  // and [f2], ids that exist only once these calls have run. The two sources differ just by a
  // trailing slash, which is meant to count as one reference.
  ScriptedTurn notes;
  notes.calls = {call("n1", "note_finding",
                      {{"claim", "North sales rose 12%"}, {"topic", "Sales"}, {"source", "https://example.com/q3"}}),
                 call("n2", "note_finding",
                      {{"claim", "South sales were flat"}, {"topic", "Sales"}, {"source", "https://example.com/q3/"}})};
  server.push(notes.usage(100, 20));

  ScriptedTurn writes;
  // In the sheet, rows 2 and 3 hold 42 and 30, so SUM(B2:B3) covers both regions and leaves out
  // the header. The formats go by column: text for Region, integer for Sales. In the deck, each
  // "#" line starts a slide and the ">" line becomes the speaker note of the slide above it.
  writes.calls = {
      call("w1", "research_report",
           {{"path", "out/report.docx"},
            {"title", "Quarterly Report"},
            {"body", "## Summary\n\nNorth sales rose by twelve percent [f1] while the south was flat [f2].\n\n"
                     "| Region | Sales |\n|---|---|\n| North | 42 |\n"}}),
      call("w2", "write_sheet",
           {{"path", "out/sales.xlsx"},
            {"sheet", "Sales"},
            {"data", "Region,Sales\nNorth,42\nSouth,30\nTotal,=SUM(B2:B3)"},
            {"formats", {"text", "integer"}},
            {"chart", {{"type", "bar"}, {"title", "Sales by region"}}}}),
      call("w3", "write_deck",
           {{"path", "out/deck.pptx"},
            {"markdown", "# Launch Plan\n- Ship in March\n  - Beta first\n> Mention the budget risk.\n"
                         "# Team\n- Hire two engineers\n"}}),
      call("w4", "write_doc",
           {{"path", "out/summary.pdf"},
            {"title", "Summary"},
            {"markdown", "North sales rose **12%**.\n\n- Keep the beta on track\n"}}),
  };
  server.push(writes.usage(200, 40));

  // Reading waits for a third turn, since the files must be on disk first.
  ScriptedTurn reads;
  for (const char* path : {"out/report.docx", "out/sales.xlsx", "out/deck.pptx", "out/summary.pdf"}) {
    reads.calls.push_back(call(std::string("r-") + path, "read_doc", {{"path", path}}));
  }
  // Looks for "[1]", the printed number, and not for the "[f1]" that the body was written with.
  reads.calls.push_back(call("c1", "check_doc", {{"path", "out/report.docx"}, {"expect", {"[1]", "Sources", "https://example.com/q3"}}}));
  server.push(reads.usage(300, 40));
  server.push(ScriptedTurn::say("Everything is written.").usage(400, 10));

  test::TempDir tmp;
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  const RunOutcome out = test::run_scripted(server, project.path(), AgentMode::Work, "Write up the quarter", 20);
  ASSERT_EQ(out.status, RunStatus::Completed);
  EXPECT_EQ(out.text, "Everything is written.");

  const std::vector<ToolResult> results = test::tool_results(out);
  // Two notes, four writes, four reads and one check make eleven; the fixed indices below depend
  // on that order.
  ASSERT_EQ(results.size(), 11u);
  EXPECT_EQ(results[0].content, "Noted as [f1]. 1 finding(s) so far.");
  EXPECT_EQ(results[1].content, "Noted as [f2]. 2 finding(s) so far.");
  // Two findings but one reference, because the addresses with and without the final slash are
  // merged. For the same reason both citations read back as [1] further down.
  EXPECT_EQ(results[2].content, "Wrote out/report.docx — 1 reference(s) cited.\n");
  EXPECT_THAT(results[3].content, HasSubstr("a real Excel workbook with 1 sheet(s) and a chart"));
  // The nested "Beta first" counts as a bullet too, which gives Launch Plan two.
  EXPECT_EQ(results[4].content,
            "Wrote out/deck.pptx — 2 slide(s), 1 with speaker notes.\n  1. Launch Plan — 2 bullet(s)\n  2. Team — 1 bullet(s)\n");
  EXPECT_THAT(results[5].content, HasSubstr("— a PDF"));

  EXPECT_THAT(results[6].content, StartsWith("[read via Word document]\nQuarterly Report\nSummary\n"
                                             "North sales rose by twelve percent [1] while the south was flat [1]."));
  EXPECT_THAT(results[6].content, HasSubstr("Sources\n1. https://example.com/q3"));
  // The match stops after the tab behind "Total", leaving open what the reader shows for a formula
  // cell.
  EXPECT_THAT(results[7].content, HasSubstr("Region\tSales\nNorth\t42\nSouth\t30\nTotal\t"));
  EXPECT_THAT(results[8].content, HasSubstr("Notes: Mention the budget risk."));
  EXPECT_THAT(results[9].content, StartsWith("[read via PDF]\n"));
  // The asterisks of the bold markdown must be gone from the PDF's text.
  EXPECT_THAT(results[9].content, HasSubstr("North sales rose 12%."));
  EXPECT_THAT(results[10].content, StartsWith("✅ PASS"));
  // Checked before LibreOffice starts, because TMPDIR still points here and the folder should show
  // only what the agent's run left behind.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

  // The converted files get a folder apart from out/, so they don't mix with the summary.pdf that
  // the agent wrote.
  const auto pdfs = project / "pdf";
  std::filesystem::create_directories(pdfs);
  std::vector<std::filesystem::path> written;
  for (const char* name : {"report.docx", "sales.xlsx", "deck.pptx"}) {
    written.push_back(project / "out" / name);
    EXPECT_EQ(test::malformed_parts(written.back()), std::vector<std::string>{}) << name;
  }
  // One LibreOffice start opens all three.
  const auto converted = test::libreoffice_pdfs(written, pdfs);
  // Relies on one result for each input, in the same order. The ASSERT stops at the first failed
  // conversion, before its missing PDF is read.
  for (std::size_t i = 0; i < written.size(); ++i) {
    ASSERT_TRUE(converted[i].ok()) << written[i].filename() << ": " << converted[i].error();
  }
  EXPECT_THAT(test::pdf_text(pdfs / "report.pdf"), HasSubstr("Quarterly Report"));
  EXPECT_THAT(test::pdf_text(pdfs / "sales.pdf"), HasSubstr("South"));
  EXPECT_THAT(test::pdf_text(pdfs / "deck.pdf"), HasSubstr("Hire two engineers"));
  // If pdfinfo fails, value_or gives an empty string, which cannot contain "(A4)", so the failure
  // still shows.
  EXPECT_THAT(test::run_reference("pdfinfo", {(project / "out/summary.pdf").string()}, "").value_or(""), HasSubstr("(A4)"));
}
