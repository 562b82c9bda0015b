/*
 * Reads documents of each supported kind through read_document and compares the exact text or the
 * exact error message. Some inputs are stored fixtures, others are small packages built in a
 * temporary folder with just the parts a case needs. Two helpers carry most of the checks: read_ok
 * wants a text and the expected kind, read_error wants a failure and hands back its message. The
 * later tests look past the result, at what a read leaves on disk and at which file it really
 * reads. Tests that need pdftotext's output skip that part when the program is not installed.
 */
#include "documents/document_reader.hpp"
#include "documents/zip_package.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "fixtures.hpp"
#include "platform/program_search.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "zip_maker.hpp"

using namespace orvek;
using namespace orvek::documents;
using test::document_fixture;
using test::make_zip;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// A failed read is recorded with the path and gives an empty string, so the caller goes on to its
// own comparison instead of reaching into a result that holds no document.
std::string read_ok(const std::filesystem::path& path, DocKind kind) {
  auto doc = read_document(path);
  if (!doc.ok()) {
    ADD_FAILURE() << path << ": " << doc.error();
    return {};
  }
  EXPECT_EQ(doc->kind, kind) << path;
  return doc->text;
}

// The reverse of read_ok: a read that succeeds is the failure here, and the text that came out is
// shown with it.
std::string read_error(const std::filesystem::path& path) {
  auto doc = read_document(path);
  if (doc.ok()) {
    ADD_FAILURE() << path << " was read: " << doc->text;
    return {};
  }
  return doc.error();
}

// The smallest worksheet the reader accepts. The rows go in as raw XML, so a caller escapes its
// own text.
std::string sheet_xml(const std::string& rows) {
  return "<?xml version=\"1.0\"?><worksheet><sheetData>" + rows + "</sheetData></worksheet>";
}

// Empty text gives a slide without any shape, not a shape with an empty run, so that the "(no
// text)" line can be tested. Other text is inserted as it stands and must already be escaped.
std::string slide_xml(const std::string& text) {
  if (text.empty()) return "<p:sld><p:cSld><p:spTree/></p:cSld></p:sld>";
  return "<p:sld><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>" + text +
         "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

}  // namespace

TEST(DocumentReader, RealWordOpenDocumentAndRtfFiles) {
  const std::string word = read_ok(document_fixture("report.docx"), DocKind::Word);
  EXPECT_EQ(word,
            "Quarterly Report\nRevenue grew by 12 percent & costs fell.\nSecond paragraph with bold text.\nRegion\n"
            "Sales\nNorth\n42\nLast line <done>.");
  // The OpenDocument file must give the same text as the Word file, down to each table cell
  // standing on a line of its own.
  EXPECT_EQ(read_ok(document_fixture("report.odt"), DocKind::Word), word);
  const std::string rtf = read_ok(document_fixture("report.rtf"), DocKind::Rtf);
  // Font and style tables come through as text; the paragraphs follow in order.
  const auto at = rtf.find("Quarterly Report");
  // This has to stop the test: substr with npos as its start would throw.
  ASSERT_NE(at, std::string::npos) << rtf;
  EXPECT_THAT(rtf.substr(at), HasSubstr("Revenue grew by 12 percent & costs fell."));
  EXPECT_LT(rtf.find("Revenue"), rtf.find("Last line <done>."));
}

TEST(DocumentReader, RealWorkbookSheetBySheet) {
  EXPECT_EQ(read_ok(document_fixture("budget.xlsx"), DocKind::Excel),
            "\n## Sheet: Sales & Costs\nRegion\tQ1\tQ2\tTotal\nNorth\t10\t12.5\t=B2+C2\nSouth\t7\t9\t=B3+C3\n\n"
            "\n## Sheet: Notes\nLine one with a break\ntab here\n\n");
}

TEST(DocumentReader, RealPresentationWithNotes) {
  // Notes follow the text of their slide after a blank line, a slide without text still keeps its
  // number, and nothing trails the last slide.
  EXPECT_EQ(read_ok(document_fixture("deck.pptx"), DocKind::PowerPoint),
            "## Slide 1\nLaunch Plan\nShip in March\nHire two engineers\n\nNotes: Mention the budget risk.\n\n"
            "## Slide 2\n(no text)\n\n## Slide 3\nQuestions?");
}

TEST(DocumentReader, PdfTextIsWhatPdftotextPrints) {
  if (!platform::program_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  // The expected text is stored beside the PDF. The comparison is exact, so the column spacing of
  // the table and the form feed pdftotext writes at a page's end must come through unchanged.
  const std::string expected = fs::read_file(document_fixture("report.pdf.txt")).value();
  EXPECT_EQ(read_ok(document_fixture("report.pdf"), DocKind::Pdf), expected);
  EXPECT_THAT(expected, HasSubstr("Region                               Sales\n"));
  EXPECT_THAT(expected, HasSubstr("\f"));
}

TEST(DocumentReader, PdfFailures) {
  test::TempDir dir;
  const auto bad = dir.write("scan.pdf", "not a pdf at all\n");
  {
    // An empty folder as the whole PATH makes pdftotext impossible to find, even where it is
    // installed. The block ends before program_exists searches the real PATH.
    test::TempDir empty;
    test::ScopedEnv path("PATH", empty.path().string());
    EXPECT_EQ(read_error(bad),
              "reading PDFs needs `pdftotext` (from Poppler), which isn't installed. Install it (e.g. `apt-get "
              "install poppler-utils`) and try again, or convert the PDF to Word/text first.");
  }
  if (!platform::program_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  // What pdftotext itself reports is passed on after a fixed prefix, with its lines kept and no
  // line break at the end.
  EXPECT_EQ(read_error(bad),
            "pdftotext could not read that PDF: Syntax Warning: May not be a PDF file (continuing anyway)\n"
            "Syntax Error: Couldn't find trailer dictionary\nSyntax Error: Couldn't find trailer dictionary\n"
            "Syntax Error: Couldn't read xref table");

  // The flag is set before the read starts, so a good PDF ends as an error and not as partial
  // text. ReadOptions holds a pointer, so the flag must outlive the call.
  std::atomic<bool> cancel{true};
  auto cancelled = read_document(document_fixture("report.pdf"), ReadOptions{&cancel});
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "pdftotext could not read that PDF: cancelled");
}

TEST(DocumentReader, MessagesForPathsAndKinds) {
  test::TempDir dir;
  dir.write("Report.DOC", "binary");
  dir.write("Budget.xls", "binary");
  dir.write("Makefile", "all:");
  dir.write(".profile", "x");
  dir.write("Notes.TEX", "x");
  dir.write("name.", "x");
  // 0xE9 is "é" in Latin-1, but on its own it is an incomplete UTF-8 sequence. The file is refused
  // rather than read with a replacement character.
  dir.write("latin1.txt", "caf\xE9");
  // The name passes as a text document by its extension, so the failure comes from the attempt to
  // read it.
  std::filesystem::create_directory(dir / "folder.md");
  struct Case {
    std::string path;
    std::string message;
  };
  // The order of the checks shows in the messages: a missing .doc is reported as missing, not as
  // legacy. The legacy message gives the extension in lower case, the unsupported one as it was
  // written ("TEX"). ".profile" has no extension, while "name." has an empty one and so leaves the
  // message with nothing after the colon.
  const Case cases[] = {
      {(dir / "missing.doc").string(), "no such file: " + (dir / "missing.doc").string()},
      {(dir / "Report.DOC").string(),
       "`.doc` is the legacy binary format, which can't be read directly. Open it and save as .docx, then try again."},
      {(dir / "Budget.xls").string(),
       "`.xls` is the legacy binary format, which can't be read directly. Open it and save as .xlsx, then try again."},
      {(dir / "Makefile").string(), "unsupported document type: (no extension)"},
      {(dir / ".profile").string(), "unsupported document type: (no extension)"},
      {(dir / "Notes.TEX").string(), "unsupported document type: TEX"},
      {(dir / "name.").string(), "unsupported document type: "},
      {(dir / "latin1.txt").string(), "stream did not contain valid UTF-8"},
      {(dir / "folder.md").string(), "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.path), c.message) << c.path;
}

TEST(DocumentReader, TextFilesAsTheyAre) {
  test::TempDir dir;
  // Blank lines, indentation and trailing spaces are kept; nothing is trimmed or reflowed.
  EXPECT_EQ(read_ok(dir.write("notes.MD", "# Title\n\n  body  \n"), DocKind::Text), "# Title\n\n  body  \n");
  EXPECT_EQ(read_ok(dir.write("empty.csv", ""), DocKind::Text), "");
  // `\par` becomes a line break, and the space after a control word belongs to that word, so no
  // space stands before "Hello" or "World".
  EXPECT_EQ(read_ok(dir.write("memo.rtf", "{\\rtf1\\ansi Hello\\par World}"), DocKind::Rtf), "Hello\nWorld");
}

TEST(DocumentReader, DamagedPackages) {
  test::TempDir dir;
  const auto not_zip = dir.write("letter.docx", "Dear reader, this is plain text.");
  EXPECT_EQ(read_error(not_zip), "could not read the document: Not a zip archive");
  // This one is a sound zip archive that lacks word/document.xml, so it gets another message than
  // a file that is no archive at all.
  make_zip(dir / "no-body.docx", {{"[Content_Types].xml", "<Types/>"}, {"word/styles.xml", "<w:styles/>"}});
  EXPECT_EQ(read_error(dir / "no-body.docx"), "that file isn't a readable Open XML document");
  make_zip(dir / "no-content.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"}});
  EXPECT_EQ(read_error(dir / "no-content.odt"), "that file isn't a readable Open XML document");
  // The extension's letter case does not matter, and a UTF-16 part reads like any other.
  std::string utf16("\xFF\xFE", 2);
  // The string starts with the byte order mark FF FE, which means little-endian: the low byte
  // comes first, and for ASCII the high byte is zero.
  for (const char c : std::string("<w:p><w:t>Wide text</w:t></w:p>")) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  make_zip(dir / "Wide.Docx", {{"word/document.xml", utf16}});
  EXPECT_EQ(read_ok(dir / "Wide.Docx", DocKind::Word), "Wide text");
}

TEST(DocumentReader, WorkbookCellsSharedStringsAndNames) {
  test::TempDir dir;
  const std::string shared =
      "<sst count=\"2\"><si><t>Alpha</t></si><si><r><t>Be</t></r><r><t xml:space=\"preserve\">ta </t></r></si>"
      "<si><t>two\nlines</t></si></sst>";
  // A cell of type "s" holds an index into the shared strings: 0 gives "Alpha", and " 1 " is
  // trimmed and joins two runs into "Beta". Index 99 is out of range, so the number itself is
  // shown. A formula appears only when no value is stored, so E1 shows "=SUM(A1&B1)" and F1 shows
  // 2. The line break inside string 2 becomes a space, since a row must stay on one line.
  const std::string row1 =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v> 1 </v></c><c r=\"C1\" t=\"s\"><v>99</v></c>"
      "<c r=\"D1\" t=\"inlineStr\"><is><t>inline &amp; more</t></is></c><c r=\"E1\"><f>SUM(A1&amp;B1)</f></c>"
      "<c r=\"F1\"><f>1+1</f><v>2</v></c><c r=\"G1\" t=\"str\"><v>a&lt;b</v></c><c r=\"H1\" t=\"s\"><v>2</v></c></row>";
  // B2 is missing: the cells close up, they are not placed by reference.
  const std::string row2 = "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"C2\"><v>3</v></c></row><row r=\"3\"/>";
  // Names are matched to sheets by position, not through sheetId: the second name, "Two", goes to
  // the second part in byte order, sheet10.xml, which holds "tenth". The empty third row of sheet1
  // still gives an empty line.
  make_zip(dir / "book.xlsx",
           {{"xl/workbook.xml",
             "<workbook><sheets><sheet name=\"First &amp; Best\" sheetId=\"1\"/><sheet name=\"Two\" sheetId=\"2\"/>"
             "<sheet name=\"Ten\" sheetId=\"3\"/></sheets></workbook>"},
            {"xl/sharedStrings.xml", shared},
            {"xl/worksheets/sheet2.xml", sheet_xml("<row><c r=\"A1\"><v>second</v></c></row>")},
            {"xl/worksheets/sheet10.xml", sheet_xml("<row><c r=\"A1\"><v>tenth</v></c></row>")},
            {"xl/worksheets/sheet1.xml", sheet_xml(row1 + row2)}});
  // Parts go by the bytes of their names, so sheet10 comes before sheet2.
  EXPECT_EQ(read_ok(dir / "book.xlsx", DocKind::Excel),
            "\n## Sheet: First & Best\nAlpha\tBeta\t99\tinline & more\t=SUM(A1&B1)\t2\ta<b\ttwo lines\n1\t3\n\n\n"
            "\n## Sheet: Two\ntenth\n\n"
            "\n## Sheet: Ten\nsecond\n\n");

  // Without readable names the sheets are numbered.
  make_zip(dir / "nameless.xlsx", {{"xl/worksheets/sheet1.xml", sheet_xml("<row><c r=\"A1\"><v>a</v></c></row>")},
                                   {"xl/worksheets/sheet2.xml", sheet_xml("<row><c r=\"A1\"><v>b</v></c></row>")}});
  EXPECT_EQ(read_ok(dir / "nameless.xlsx", DocKind::Excel), "\n## Sheet: Sheet1\na\n\n\n## Sheet: Sheet2\nb\n\n");
}

TEST(DocumentReader, WorkbookRowLimitAndFailures) {
  test::TempDir dir;
  std::string rows;
  for (int i = 1; i <= 1000; ++i) rows += "<row><c r=\"A1\"><v>" + std::to_string(i) + "</v></c></row>";
  make_zip(dir / "long.xlsx", {{"xl/worksheets/sheet1.xml", sheet_xml(rows)}});
  const std::string text = read_ok(dir / "long.xlsx", DocKind::Excel);
  EXPECT_THAT(text, StartsWith("\n## Sheet: Sheet1\n1\n2\n"));
  // 400 rows are shown, and the count of the rest is 1000 - 400 = 600. The next check makes sure
  // that row 401 does not slip through.
  EXPECT_THAT(text, HasSubstr("\n399\n400\n\u2026 (600 more rows)\n\n"));
  EXPECT_EQ(text.find("401"), std::string::npos);

  // The archive has an entry below xl/worksheets/, but it is a folder and must not be taken for a
  // sheet.
  make_zip(dir / "empty.xlsx", {{"xl/workbook.xml", "<workbook/>"}, {"xl/worksheets/_rels/", ""}});
  EXPECT_EQ(read_error(dir / "empty.xlsx"), "that workbook has no readable sheets");

  // One sheet that cannot be unpacked fails the whole workbook.
  make_zip(dir / "bomb.xlsx", {{"xl/worksheets/sheet1.xml", sheet_xml("<row><c r=\"A1\"><v>fine</v></c></row>")},
                               {"xl/worksheets/sheet2.xml", std::string(kPartSizeCap + 1, ' ')}});
  // One byte over kPartSizeCap is enough to be refused, and the message names the part at fault.
  EXPECT_THAT(read_error(dir / "bomb.xlsx"),
              StartsWith("could not read the document: its part xl/worksheets/sheet2.xml unpacks to more than 64 MB"));
}

TEST(DocumentReader, SlidesInNumberOrderWithNotes) {
  test::TempDir dir;
  test::ZipEntries entries;
  // The order is mixed so that neither the order in the archive nor that of the names gives the
  // right answer: by name, slide10 would come before slide2. Slide 5 is left without text.
  for (int n : {10, 2, 12, 1, 11, 3, 4, 5, 6, 7, 8, 9}) {
    entries.emplace_back("ppt/slides/slide" + std::to_string(n) + ".xml", slide_xml(n == 5 ? "" : "S" + std::to_string(n)));
  }
  // Notes are found through the slide's relationships, not by equal numbers. The target is
  // relative to ppt/slides/, so "../notesSlides/notesSlide1.xml" means
  // ppt/notesSlides/notesSlide1.xml.
  entries.emplace_back("ppt/slides/_rels/slide1.xml.rels",
                       "<Relationships><Relationship Id=\"rId2\" Target=\"../notesSlides/notesSlide1.xml\"/>"
                       "</Relationships>");
  entries.emplace_back("ppt/notesSlides/notesSlide1.xml",
                       "<p:notes><a:p><a:r><a:t>Say hello &amp; smile</a:t></a:r></a:p></p:notes>");
  // A target that leaves the package's folders names nothing.
  entries.emplace_back("ppt/slides/_rels/slide2.xml.rels",
                       "<Relationship Target=\"../notesSlides/../../../../etc/passwd\"/>");
  // Neither this name nor Slide99.xml below may count as a slide; otherwise the output would hold
  // more than the twelve expected.
  entries.emplace_back("ppt/slides/slideLayout.xml.bak", "x");
  entries.emplace_back("ppt/slides/Slide99.xml", slide_xml("capital S is not a slide"));
  make_zip(dir / "deck.pptx", entries);
  std::string expected;
  for (int n = 1; n <= 12; ++n) {
    expected += "## Slide " + std::to_string(n) + "\n" + (n == 5 ? "(no text)" : "S" + std::to_string(n)) + "\n";
    if (n == 1) expected += "\nNotes: Say hello & smile\n";
    expected += "\n";
  }
  // The loop ends every slide with a line break and a blank line, but the reader leaves neither
  // after the last, so two characters go and the text ends in "S12".
  expected.resize(expected.size() - 2);
  EXPECT_EQ(read_ok(dir / "deck.pptx", DocKind::PowerPoint), expected);

  // The folder's letter case does not matter.
  make_zip(dir / "upper.pptx", {{"PPT/Slides/slide1.xml", slide_xml("Upper")}});
  EXPECT_EQ(read_ok(dir / "upper.pptx", DocKind::PowerPoint), "## Slide 1\nUpper");

  make_zip(dir / "empty.pptx", {{"ppt/presentation.xml", "<p:presentation/>"}, {"ppt/slides/", ""}});
  EXPECT_EQ(read_error(dir / "empty.pptx"), "that presentation has no slides in it");
}

TEST(DocumentReader, NothingIsWrittenToTheTemporaryFolder) {
  test::TempDir dir;
  make_zip(dir / "empty.pptx", {{"ppt/presentation.xml", "<p:presentation/>"}});
  test::TempDir tmp;
  // TMPDIR changes only after the package and both folders are made, so whatever turns up in `tmp`
  // was written by a read. The failing read of empty.pptx is included, because an error path must
  // leave nothing behind either.
  test::ScopedEnv env("TMPDIR", tmp.path().string());
  for (const char* name : {"report.docx", "report.odt", "budget.xlsx", "deck.pptx", "report.rtf", "report.pdf"}) {
    EXPECT_TRUE(read_document(document_fixture(name)).ok()) << name;
  }
  EXPECT_FALSE(read_document(dir / "empty.pptx").ok());
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// A document already open is read through its descriptor, every kind alike
// (pdftotext as the child's descriptor 3): what stands under the name by the
// time of the read, a file planted there or nothing at all, is never read.
TEST(DocumentReader, AnOpenedDocumentIsReadThroughItsDescriptor) {
  for (const char* name : {"report.docx", "report.pdf", "budget.xlsx", "deck.pptx", "report.rtf"}) {
    SCOPED_TRACE(name);
    if (std::string_view(name).ends_with(".pdf") && !platform::find_program("pdftotext")) continue;
    test::TempDir dir;
    const std::filesystem::path path = dir / name;
    std::filesystem::copy_file(document_fixture(name), path);
    // The first read, by name, sets the text that the second read must match.
    const std::string expected = read_ok(path, read_document(path)->kind);
    platform::FileStream opened;
    ASSERT_EQ(opened.open(path.c_str()), 0);
    // The order matters. The file is opened first, then removed, which on POSIX leaves its content
    // readable through the open descriptor. The planted file is therefore a new one; writing over
    // the old file would change the very content the descriptor refers to.
    std::filesystem::remove(path);
    dir.write(name, "planted in its place");
    auto doc = read_document(path, ReadOptions{.opened = &opened});
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc->text, expected);
  }
}
