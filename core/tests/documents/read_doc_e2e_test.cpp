// A whole run against the loopback model server: the model asks for the text
// of every kind of document in a project and gets it back, damaged files give
// their messages, and the temporary folder is left as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/run_loop.hpp"
#include "fixtures.hpp"
#include "platform/program_search.hpp"
#include "support/model_server.hpp"
#include "support/scripted_run.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "zip_maker.hpp"

using namespace orvek;
using namespace orvek::agent;
using namespace orvek::protocol;
using test::ModelServer;
using test::ScriptedToolCall;
using test::ScriptedTurn;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Two scripted turns drive the run: the first asks for all ten files at once, the second ends it
// with a plain sentence. A missing curl or pdftotext skips the test instead of failing it.
TEST(ReadDocEndToEnd, EveryKindOfDocumentInAProject) {
  if (!platform::program_exists("curl")) GTEST_SKIP() << "curl is not installed";
  if (!platform::program_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  test::TempDir project;
  for (const char* name : {"report.docx", "budget.xlsx", "deck.pptx", "report.odt", "report.rtf", "report.pdf"}) {
    std::filesystem::copy_file(test::document_fixture(name), project / name);
  }
  // Each bad file fails at a different depth. torn.docx is no archive at all, while hollow.xlsx is
  // a sound zip whose workbook lists no sheets. old.doc holds only plain text, so its message
  // about the legacy format can come only from the file name.
  project.write("torn.docx", "this was never a zip archive");
  test::make_zip(project / "hollow.xlsx", {{"xl/workbook.xml", "<workbook/>"}});
  project.write("scan.pdf", "not a pdf at all\n");
  project.write("old.doc", "legacy");

  // The order here fixes the indices used below: paths[i] is read by call "r" + i and answered in
  // results[i]. Put a new file at the end, or the expectations shift.
  const std::vector<std::string> paths = {"report.docx", "budget.xlsx", "deck.pptx", "report.odt",
                                          "report.rtf",  "report.pdf",  "torn.docx", "hollow.xlsx",
                                          "scan.pdf",    "old.doc"};
  ModelServer server;
  ScriptedTurn reads;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The JSON is pasted together by hand, which works because no name holds a quote or a
    // backslash.
    reads.calls.push_back(
        ScriptedToolCall{"r" + std::to_string(i), "read_doc", {R"({"path":")" + paths[i] + R"("})"}});
  }
  server.push(reads.usage(100, 20));
  server.push(ScriptedTurn::say("I have read all ten files.").usage(300, 10));

  test::TempDir tmp;
  // Set before the run starts, so that temporary files made through TMPDIR land in a folder that
  // began empty and can be checked at the end.
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  const RunOutcome out = test::run_scripted(server, project.path(), AgentMode::Work, "Summarise the documents in this folder", 20);
  ASSERT_EQ(out.status, RunStatus::Completed);
  EXPECT_EQ(out.text, "I have read all ten files.");

  const std::vector<ToolResult> results = test::tool_results(out);
  // An ASSERT, because the lines below index up to results[9] and would read past the end of a
  // shorter list.
  ASSERT_EQ(results.size(), paths.size());
  // One expected text serves both report.docx and report.odt, so the two formats must give the
  // same paragraphs and table cells in the same order.
  const std::string word =
      "Quarterly Report\nRevenue grew by 12 percent & costs fell.\nSecond paragraph with bold text.\nRegion\nSales\n"
      "North\n42\nLast line <done>.";
  EXPECT_EQ(results[0].content, "[read via Word document]\n" + word);
  EXPECT_THAT(results[1].content, StartsWith("[read via spreadsheet]\n\n## Sheet: Sales & Costs\nRegion\tQ1\tQ2\tTotal\n"));
  EXPECT_THAT(results[2].content,
              StartsWith("[read via presentation]\n## Slide 1\nLaunch Plan\nShip in March\nHire two engineers\n\n"
                         "Notes: Mention the budget risk.\n"));
  EXPECT_EQ(results[3].content, "[read via Word document]\n" + word);
  EXPECT_THAT(results[4].content, StartsWith("[read via RTF]\n"));
  EXPECT_THAT(results[4].content, HasSubstr("Revenue grew by 12 percent & costs fell."));
  EXPECT_THAT(results[5].content, StartsWith("[read via PDF]\nQuarterly Report\n"));
  // The table row comes back as one line, its two columns held apart by spaces.
  EXPECT_THAT(results[5].content, HasSubstr("North                                42\n"));
  EXPECT_EQ(results[6].content, "error: could not read the document: Not a zip archive");
  EXPECT_EQ(results[7].content, "error: that workbook has no readable sheets");
  // Only the start is compared, as the rest is pdftotext's own wording.
  EXPECT_THAT(results[8].content,
              StartsWith("error: pdftotext could not read that PDF: Syntax Warning: May not be a PDF file"));
  EXPECT_EQ(results[9].content,
            "error: `.doc` is the legacy binary format, which can't be read directly. Open it and save as .docx, then "
            "try again.");

  // The texts reached the model on the wire.
  std::vector<test::RecordedRequest> turns;
  // Requests for /props are not model turns and would upset the count. Of the two that remain, the
  // first goes out before any tool has run, so the file texts can only be in turns[1].
  for (auto& r : server.requests())
    if (r.path != "/props") turns.push_back(r);
  ASSERT_EQ(turns.size(), 2u);
  // dump() escapes line breaks, so the phrases looked for each lie within one line of the text.
  const std::string sent = turns[1].json().dump();
  EXPECT_THAT(sent, HasSubstr("Mention the budget risk."));
  EXPECT_THAT(sent, HasSubstr("Hire two engineers"));
  EXPECT_THAT(sent, HasSubstr("that workbook has no readable sheets"));

  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}
