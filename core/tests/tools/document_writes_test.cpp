// The document writing tools through the executor: their arguments, the
// answers the model gets, and the paths they refuse.
#include "tools/document_writes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "documents/document_reader.hpp"
#include "documents/zip_package.hpp"
#include "host/browser.hpp"
#include "support/temp_dir.hpp"
#include "tools/executor.hpp"
#include "web/research_tools.hpp"

using namespace orvek;
using namespace orvek::tools;
using documents::CellFormat;
using documents::ChartKind;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using test::TempDir;
namespace stdfs = std::filesystem;

namespace {

JsonValue args(const char* json) { return JsonValue::parse(json); }

// Goes through the executor, so the answers include its argument checks and not just the writer's
// own words.
std::string run(const TempDir& root, const std::string& name, const JsonValue& input) {
  std::atomic<bool> cancel{false};
  return execute_tool(root.path(), protocol::ToolCall{"id", name, input}, cancel);
}

// A part that cannot be read comes back as its error in angle brackets, so a failed match prints
// the reason.
std::string part_of(const stdfs::path& package, const char* name) {
  auto text = documents::read_package_part(package, name);
  return text ? text.value() : "<" + text.error() + ">";
}

}  // namespace

TEST(WriteSheetArgs, SheetsFormatsAndChart) {
  auto one = sheets_arg(args(R"({"sheet":"S","data":"a,b","formats":["money",3,"pct"]})"));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "S");
  EXPECT_EQ(one[0].data, "a,b");
  // The 3 is no format name but still takes a place as General, which keeps "pct" third.
  EXPECT_EQ(one[0].formats, (std::vector<CellFormat>{CellFormat::Decimal, CellFormat::General, CellFormat::Percent}));
  // `sheets` wins over `data`; elements that are not objects are empty sheets.
  auto many = sheets_arg(args(R"({"data":"ignored","sheets":[{"name":"A","data":"1","formats":"money"},7]})"));
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(many[0].data, "1");
  // A `formats` that is a plain string rather than an array counts as none.
  EXPECT_TRUE(many[0].formats.empty());
  EXPECT_EQ(many[1].name, "");
  EXPECT_EQ(many[1].data, "");
  // A `sheets` that is not an array falls back to the one-sheet form.
  EXPECT_EQ(sheets_arg(args(R"({"sheets":"x","data":"d"})"))[0].data, "d");
  // An empty array is still an array, so it gives no sheets rather than falling back to `data`.
  EXPECT_TRUE(sheets_arg(args(R"({"sheets":[]})")).empty());

  struct Case {
    const char* input;
    std::optional<documents::ChartSpec> chart;
  };
  // The argument counts columns from one and ChartSpec from zero, so 3 becomes 2. Zero stays 0,
  // while a negative, non-numeric or absent column becomes 1, the second column. An unknown type
  // string gives no chart, but a type that is absent or not a string gives a bar chart, as does a
  // `chart` that is not an object, even null.
  const Case cases[] = {
      {R"({})", std::nullopt},
      {R"({"chart":{"type":"scatter"}})", std::nullopt},
      {R"({"chart":{"value_column":3}})", documents::ChartSpec{"", 2, ChartKind::Bar}},
      {R"({"chart":{"type":"Trend","title":"T","value_column":0}})", documents::ChartSpec{"T", 0, ChartKind::Line}},
      {R"({"chart":{"type":"pie","value_column":-2}})", documents::ChartSpec{"", 1, ChartKind::Pie}},
      {R"({"chart":{"type":"pie","value_column":"4"}})", documents::ChartSpec{"", 1, ChartKind::Pie}},
      {R"({"chart":{"type":7}})", documents::ChartSpec{"", 1, ChartKind::Bar}},
      {R"({"chart":true})", documents::ChartSpec{"", 1, ChartKind::Bar}},
      {R"({"chart":null})", documents::ChartSpec{"", 1, ChartKind::Bar}},
  };
  for (const auto& c : cases) {
    const auto chart = chart_arg(args(c.input));
    // Stops on a mismatch, so past the `continue` below both optionals hold a value and may be
    // dereferenced.
    ASSERT_EQ(chart.has_value(), c.chart.has_value()) << c.input;
    if (!chart) continue;
    EXPECT_EQ(chart->kind, c.chart->kind) << c.input;
    EXPECT_EQ(chart->title, c.chart->title) << c.input;
    EXPECT_EQ(chart->value_column, c.chart->value_column) << c.input;
  }
}

TEST(WriteTools, RefusedPaths) {
  TempDir root;
  TempDir outside;
  // The path out/a.docx looks as if it stays in the project; only following this link shows that
  // it leaves.
  stdfs::create_directory_symlink(outside.path(), root / "out");
  // The leading quote closes the path string that each case leaves open.
  const std::string docx_md = R"(","markdown":"# x"})";
  struct Case {
    std::string input;
    const char* answer_start;
  };
  const Case cases[] = {
      {R"({"path":")" + (outside / "a.docx").string() + docx_md, "error: "},
      {R"({"path":"../a.docx)" + docx_md, "error: `..` is not allowed"},
      {R"({"path":"out/a.docx)" + docx_md, "error: "},
      {R"({"path":".git/hooks/pre-commit)" + docx_md, "error: writing inside `.git` is not allowed"},
      {R"({"path":".orvek-ziru/research.json)" + docx_md, "error: writing inside `.orvek-ziru` is not allowed"},
  };
  for (const char* tool : {"write_doc", "write_sheet", "write_deck", "research_report"}) {
    for (const auto& c : cases) {
      // One input has to satisfy all four tools: `markdown` for the document and the deck, `data`
      // for the sheet, `body` for the report. Without its content a tool could answer with an
      // error about that instead, and the cases expecting only "error: " would pass for the wrong
      // reason.
      JsonValue input = args(c.input.c_str());
      input["data"] = "a,b";
      input["body"] = "text";
      EXPECT_THAT(run(root, tool, input), StartsWith(c.answer_start)) << tool << " " << c.input;
    }
  }
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
  // The refusal comes before any parent folder is created.
  EXPECT_FALSE(stdfs::exists(root / ".git"));
}

TEST(WriteTools, WordAndWorkbookAnswers) {
  TempDir root;
  const std::string doc = run(root, "write_doc", args(R"({"path":"reports/q3.docx","markdown":"# Q3\nAll good."})"));
  EXPECT_THAT(doc, MatchesRegex("wrote .*/reports/q3\\.docx \\([0-9]+ bytes\\) — a real Word document"));
  EXPECT_THAT(doc, HasSubstr(std::to_string(stdfs::file_size(root / "reports/q3.docx")) + " bytes"));
  // Any extension but .pdf gets a Word package under exactly that name.
  EXPECT_THAT(run(root, "write_doc", args(R"({"path":"notes.md","markdown":"text"})")), HasSubstr("a real Word document"));
  EXPECT_THAT(part_of(root / "notes.md", "word/document.xml"), HasSubstr(">text<"));
  // An existing document is replaced whole.
  root.write("old.docx", std::string(100000, 'x'));
  run(root, "write_doc", args(R"({"path":"old.docx","markdown":"new"})"));
  // The old file held 100000 bytes, so writing over its start without cutting off the rest would
  // leave it far above this bound.
  EXPECT_LT(stdfs::file_size(root / "old.docx"), 5000u);

  EXPECT_THAT(run(root, "write_sheet", args(R"({"path":"t.xlsx","data":"Region,Sales\nNorth,4","chart":{"type":"bar","value_column":2}})")),
              MatchesRegex("wrote .*/t\\.xlsx \\([0-9]+ bytes\\) — a real Excel workbook with 1 sheet\\(s\\) and a chart"));
  EXPECT_THAT(part_of(root / "t.xlsx", "xl/charts/chart1.xml"), HasSubstr("<c:barChart>"));
  EXPECT_THAT(run(root, "write_sheet", args(R"({"path":"u.xlsx","sheets":[{"name":"A","data":"x"},{"name":"B","data":"y"}]})")),
              HasSubstr("with 2 sheet(s)"));
  // A chart the schema does not offer is the model's slip, not a quiet default.
  EXPECT_EQ(run(root, "write_sheet", args(R"({"path":"w.xlsx","data":"x","chart":{"type":"radar"}})")),
            "error: argument `chart.type` must be one of \"bar\", \"line\", \"pie\", not \"radar\"");
  // chart_arg on its own would turn an empty chart into a bar chart; through the executor the
  // missing type is refused first, and no file appears.
  EXPECT_EQ(run(root, "write_sheet", args(R"({"path":"w.xlsx","data":"x","chart":{}})")),
            "error: missing required argument `chart.type` (a string)");
  EXPECT_FALSE(stdfs::exists(root / "w.xlsx"));
  EXPECT_EQ(run(root, "write_sheet", args(R"({"path":"v.xlsx","sheets":[]})")), "error: no sheets to write");
  // The data is not an empty string, but its lines are all blank and yield no row.
  EXPECT_EQ(run(root, "write_sheet", args(R"({"path":"v.xlsx","data":"\n \n"})")), "error: no rows to write");
  EXPECT_FALSE(stdfs::exists(root / "v.xlsx"));
}

TEST(WriteTools, DeckAnswers) {
  TempDir root;
  // The path is bad as well, yet the answer is about the blank markdown: that check comes before
  // the path is judged.
  EXPECT_EQ(run(root, "write_deck", args(R"({"path":"../x.pptx","markdown":"  "})")), "error: path and markdown are required");
  EXPECT_EQ(run(root, "write_deck", args(R"({"markdown":"# a"})")), "error: path and markdown are required");
  EXPECT_EQ(run(root, "write_deck", args(R"({"path":"d.pptx"})")), "error: path and markdown are required");
  EXPECT_FALSE(stdfs::exists(root / "d.pptx"));
  // Each # heading opens a slide and a > line becomes its notes. The plain line "lead" counts as a
  // bullet, which gives B its one.
  EXPECT_EQ(run(root, "write_deck", args(R"({"path":"d.pptx","markdown":"# A\n- one\n- two\n> say it\n# B\nlead\n"})")),
            "Wrote d.pptx — 2 slide(s), 1 with speaker notes.\n  1. A — 2 bullet(s)\n  2. B — 1 bullet(s)\n");
  // Text before the first heading gets an untitled slide of its own. The empty > line leaves no
  // notes, so the answer does not mention any.
  EXPECT_EQ(run(root, "write_deck", args(R"({"path":"talk/e.pptx","markdown":"opening\n# Next\n> \n# Last"})")),
            "Wrote talk/e.pptx — 3 slide(s).\n  1. (no title) — 1 bullet(s)\n  2. Next — 0 bullet(s)\n  3. Last — 0 bullet(s)\n");
  EXPECT_TRUE(stdfs::exists(root / "talk/e.pptx"));
}

TEST(ResearchReport, WritesCitedDocuments) {
  TempDir root;
  // Findings are numbered in the order they are noted and belong to the project folder, so they
  // must be noted before the report that cites them from the same root.
  ASSERT_EQ(web::note_finding_answer(root.path(), "Beta is free", "Pricing", "https://beta.example/", ""),
            "Noted as [f1]. 1 finding(s) so far.");
  ASSERT_EQ(web::note_finding_answer(root.path(), "Gamma went quiet", "", "", ""), "Noted as [f2]. 2 finding(s) so far.");

  EXPECT_EQ(run(root, "research_report", args(R"({"path":"r.md","body":"  "})")), "error: path and body are required");
  // Each citation takes a different route. f1 has a URL and becomes [1] with an entry under
  // Sources, f2 exists without one and becomes [unsourced], and f7 matches nothing and stays
  // visible as [f7?]. Only f1 counts as a reference. The title loses its outer spaces.
  EXPECT_EQ(run(root, "research_report", args(R"({"path":"r.md","title":" Market ","body":"Beta [f1], Gamma [f2], Delta [f7]."})")),
            "Wrote r.md — 1 reference(s) cited.\n"
            "⚠ These citations matched no finding and are marked in the text: f7. Note them with note_finding, or remove them.\n"
            "⚠ Cited findings with no source URL: f2. A reader cannot check these.\n");
  EXPECT_EQ(root.read("r.md"), "# Market\n\nBeta [1], Gamma [unsourced], Delta [f7?].\n\n## Sources\n\n1. https://beta.example/\n");
  EXPECT_EQ(run(root, "research_report", args(R"({"path":"plain","body":"Nothing cited."})")), "Wrote plain — 0 reference(s) cited.\n");
  // With no title and no citations the body is written as it is, without a heading or a Sources
  // section.
  EXPECT_EQ(root.read("plain"), "Nothing cited.");

  // The extension is matched whatever its case, and check_doc reads the result back as a document.
  // Its eight words are the title, four in the body line, the Sources heading, and the number and
  // address of the one source.
  EXPECT_EQ(run(root, "research_report", args(R"({"path":"out/Report.DOCX","title":"Market","body":"Beta is free [f1]."})")),
            "Wrote out/Report.DOCX — 1 reference(s) cited.\n");
  EXPECT_EQ(run(root, "check_doc", args(R"({"path":"out/Report.DOCX","expect":["Market","Beta is free [1]","Sources","https://beta.example/"]})")),
            "✅ PASS — " + (root / "out/Report.DOCX").string() + " (8 words): all 4 expected item(s) present.");

  // A folder where the report should go: the write fails and says so.
  stdfs::create_directories(root / "taken.md");
  EXPECT_THAT(run(root, "research_report", args(R"({"path":"taken.md","body":"x"})")), StartsWith("error: could not write taken.md: "));
}

TEST(ResearchReport, PdfWhenAsked) {
  // The PDF form depends on an installed browser, so a machine without one skips the test instead
  // of failing it.
  if (!host::find_browser()) GTEST_SKIP() << "no Chromium-family browser";
  TempDir root;
  ASSERT_THAT(web::note_finding_answer(root.path(), "Beta is free", "", "https://beta.example/", ""), StartsWith("Noted"));
  EXPECT_EQ(run(root, "research_report", args(R"({"path":"r.Pdf","title":"Market","body":"Beta is free [f1]."})")),
            "Wrote r.Pdf — 1 reference(s) cited.\n");
  auto read = documents::read_document(root / "r.Pdf");
  ASSERT_TRUE(read.ok()) << read.error();
  // Looks for fragments of the extracted text, since line breaks and spacing around them depend on
  // the page layout.
  EXPECT_THAT(read->text, HasSubstr("Beta is free [1]."));
  EXPECT_THAT(read->text, HasSubstr("1. https://beta.example/"));
}
