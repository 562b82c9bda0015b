// The Word writer: Markdown lines to document XML, the fixed parts, and the
// written package as Word's peers read it.
#include "documents/docx_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/document_reader.hpp"
#include "documents/office_xml.hpp"
#include "office_checks.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::documents;
using ::testing::HasSubstr;

namespace {

// All that comes before and after the body is the same for every document, so it is stated once
// and the cases below spell out the body alone.
const std::string kDocumentHead = std::string(kXmlDeclaration) +
                                  R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
const std::string kDocumentTail = "</w:body></w:document>";

// Checks the fixed head and tail, then cuts both off.
std::string body_of(std::string_view markdown) {
  const std::string xml = markdown_to_document_xml(markdown);
  EXPECT_TRUE(xml.starts_with(kDocumentHead)) << xml;
  EXPECT_TRUE(xml.ends_with(kDocumentTail)) << xml;
  return xml.substr(kDocumentHead.size(), xml.size() - kDocumentHead.size() - kDocumentTail.size());
}

// Builds the run the writer is expected to produce. Without properties there is no `w:rPr`
// element, not an empty one. The text goes in as it stands, so a case writes its entities itself,
// such as "&amp;". `xml:space="preserve"` matters for runs like "plain ", whose outer space XML
// readers may otherwise drop.
std::string run(std::string_view text, std::string_view props = {}) {
  std::string out = "<w:r>";
  if (!props.empty()) out += "<w:rPr>" + std::string(props) + "</w:rPr>";
  return out + "<w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}

const std::string kBold = "<w:b/>";
const std::string kItalic = "<w:i/>";
const std::string kCode = R"(<w:rFonts w:ascii="Consolas" w:hAnsi="Consolas"/>)";
// List items are ordinary paragraphs with this indent and a typed bullet or number, not Word
// lists. The unit is a twentieth of a point, so 360 is 18 points, a quarter inch.
const std::string kIndent = R"(<w:pPr><w:ind w:left="360"/></w:pPr>)";

std::string styled(std::string_view style, const std::string& runs) {
  return "<w:p><w:pPr><w:pStyle w:val=\"" + std::string(style) + "\"/></w:pPr>" + runs + "</w:p>";
}

}  // namespace

TEST(WordDocumentXml, MarkdownLinesBecomeParagraphs) {
  struct Case {
    const char* markdown;
    std::string body;
  };
  // Lines that fall just short of a rule stay text: "####" is one level too deep, "#x" and
  // "3.Third" lack the space, "----" is one dash too long for a rule. Blank lines give no
  // paragraph, while "---" gives an empty one. One space after the marker is dropped and further
  // ones are kept. A nested list item gets the same indent as a top one, and code fences have no
  // meaning.
  const Case cases[] = {
      {"", ""},
      {"\n  \n\r\n", ""},
      {"# Title", styled("Heading1", run("Title"))},
      {"#  Title", styled("Heading1", run(" Title"))},
      {"## Part\n### Sub", styled("Heading2", run("Part")) + styled("Heading3", run("Sub"))},
      {"> said so", styled("Quote", run("said so"))},
      {"#### deep", "<w:p>" + run("#### deep") + "</w:p>"},
      {"#x", "<w:p>" + run("#x") + "</w:p>"},
      {"plain **bold** tail", "<w:p>" + run("plain ") + run("bold", kBold) + run(" tail") + "</w:p>"},
      // Spans do not nest: the inner asterisks stay text, or cut the italic span.
      {"**bold *it* x**", "<w:p>" + run("bold *it* x", kBold) + "</w:p>"},
      {"*a **b** c*", "<w:p>" + run("a ", kItalic) + run("b", kItalic) + run(" c", kItalic) + "</w:p>"},
      {"`a*b` and *", "<w:p>" + run("a*b", kCode) + run(" and *") + "</w:p>"},
      {"**** x", "<w:p>" + run("**** x") + "</w:p>"},
      {"A & B <C> 'it' \"q\"", "<w:p>" + run("A &amp; B &lt;C&gt; 'it' &quot;q&quot;") + "</w:p>"},
      {"- top\n    * nested", "<w:p>" + kIndent + run("\u2022 top") + "</w:p><w:p>" + kIndent + run("\u2022 nested") + "</w:p>"},
      {"3. Third", "<w:p>" + kIndent + run("3. Third") + "</w:p>"},
      {"3.Third\n3)", "<w:p>" + run("3.Third") + "</w:p><w:p>" + run("3)") + "</w:p>"},
      {"---\n***\n----", "<w:p/><w:p/><w:p>" + run("----") + "</w:p>"},
      {"```\ncode\n```", "<w:p>" + run("```") + "</w:p><w:p>" + run("code") + "</w:p><w:p>" + run("```") + "</w:p>"},
      // A control character cannot be carried by XML at all and is dropped.
      {"bell\x07 here", "<w:p>" + run("bell here") + "</w:p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.body) << c.markdown;
}

TEST(WordDocumentXml, PipeTables) {
  // Six borders: four outer sides and the two inner directions. Border widths are in eighths of a
  // point, so 4 is half a point.
  const std::string head = R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/><w:tblBorders>)"
                           R"(<w:top w:val="single" w:sz="4" w:color="999999"/><w:left w:val="single" w:sz="4" w:color="999999"/>)"
                           R"(<w:bottom w:val="single" w:sz="4" w:color="999999"/><w:right w:val="single" w:sz="4" w:color="999999"/>)"
                           R"(<w:insideH w:val="single" w:sz="4" w:color="999999"/><w:insideV w:val="single" w:sz="4" w:color="999999"/>)"
                           R"(</w:tblBorders></w:tblPr>)";
  // A table cell in WordprocessingML must hold a paragraph, so an empty cell still gets one.
  auto cell = [](const std::string& runs) { return "<w:tc><w:tcPr/><w:p>" + runs + "</w:p></w:tc>"; };
  // Header bold as one run (no inline formatting), separator dropped, data
  // cells with inline formatting, an empty cell still holding one run.
  auto grid = [](int columns) {
    std::string out = "<w:tblGrid>";
    for (int i = 0; i < columns; ++i) out += "<w:gridCol/>";
    return out + "</w:tblGrid>";
  };
  // "**Qty**" keeps its asterisks because header cells are not parsed, while "*Pen*" below turns
  // italic. "after" does not start with a bar, so it ends the table and becomes a paragraph.
  EXPECT_EQ(body_of("| Name | **Qty** |\n|------|---:|\n| *Pen* |  |\nafter"),
            head + grid(2) + "<w:tr>" + cell(run("Name", kBold)) + cell(run("**Qty**", kBold)) + "</w:tr><w:tr>" +
                cell(run("Pen", kItalic)) + cell(run("")) + "</w:tr></w:tbl><w:p>" + run("after") + "</w:p>");
  // Only separators: nothing at all.
  EXPECT_EQ(body_of("|---|:-:|"), "");
  // Rows keep their own widths; a line of bars is one empty cell.
  EXPECT_EQ(body_of("| a | b |\n||"), head + grid(2) + "<w:tr>" + cell(run("a", kBold)) + cell(run("b", kBold)) +
                                          "</w:tr><w:tr>" + cell(run("")) + "</w:tr></w:tbl>");
}

TEST(WordDocumentXml, DelimitedSpans) {
  // The span must open at the first character and be closed by the same delimiter; the result is
  // the text between them. Four asterisks enclose nothing and so are no span, which is why "****
  // x" stays plain text above.
  EXPECT_EQ(delimited_span("**b** x", "**"), "b");
  EXPECT_EQ(delimited_span("****", "**"), std::nullopt);
  EXPECT_EQ(delimited_span("*open", "*"), std::nullopt);
  EXPECT_EQ(delimited_span("x*y*", "*"), std::nullopt);
  // Empty text gives one empty run instead of none, and the empty table cells rely on that.
  EXPECT_EQ(word_runs(""), run(""));
}

TEST(WordPackage, FixedPartsInOrder) {
  const auto parts = docx_parts("# Hi");
  std::vector<std::string> names;
  for (const auto& p : parts) names.push_back(p.name);
  // The order is part of the check, and the indexes used below depend on it: 0 is the content
  // types, 1 the package relationships, 3 the styles, 4 the settings.
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                             "word/styles.xml", "word/settings.xml", "word/document.xml"}));
  // The two defaults cover the .rels parts and plain XML. The document, styles and settings parts
  // need their own overrides, since "application/xml" would not tell a reader what they are.
  EXPECT_EQ(parts[0].content,
            std::string(kXmlDeclaration) +
                R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                R"(<Default Extension="xml" ContentType="application/xml"/>)"
                R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
                R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
                R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)"
                "</Types>");
  // This relationship is how a reader finds the main document; its target is relative to the
  // package root.
  EXPECT_EQ(parts[1].content,
            std::string(kXmlDeclaration) +
                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
                "</Relationships>");
  // Mode 15 is that of Word 2013 and later. Without the setting, Word treats the file as an older
  // one and opens it in compatibility mode.
  EXPECT_EQ(parts[4].content,
            std::string(kXmlDeclaration) +
                R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:compat>)"
                R"(<w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/>)"
                "</w:compat></w:settings>");
  // Outline levels count from zero, so Heading3 has level 2. Font sizes are in half points, so 24
  // is 12 points.
  EXPECT_THAT(parts[3].content, HasSubstr(R"(<w:style w:type="paragraph" w:styleId="Heading3"><w:name w:val="heading 3"/>)"
                                          R"(<w:pPr><w:outlineLvl w:val="2"/><w:spacing w:before="200" w:after="80"/></w:pPr>)"
                                          R"(<w:rPr><w:b/><w:sz w:val="24"/></w:rPr></w:style>)"));
}

TEST(WordPackage, RealReadersOpenIt) {
  if (!test::office_peers_present()) GTEST_SKIP() << "LibreOffice, Poppler, python3 or xmllint missing";
  test::TempDir dir;
  // The folder "out" does not exist yet, so write_docx has to create it.
  const auto path = dir / "out/report.docx";
  const std::string markdown =
      "# Quarterly Report\n\nRevenue grew **12%** & costs fell.\n\n## Regions\n\n- North leads\n1. First step\n"
      "> A quote\n\n| Region | Sales |\n|---|---:|\n| North | 42 |\n";
  ASSERT_TRUE(write_docx(path, markdown).ok());
  EXPECT_EQ(test::malformed_parts(path), std::vector<std::string>{});

  // Prints a line for each paragraph: style name, text, and "b" or "-" for each run. python-docx
  // lists tables apart from the body paragraphs, so the cells come last, whatever their place in
  // the document.
  const char* script =
      "import sys, docx\n"
      "d = docx.Document(sys.argv[1])\n"
      "for p in d.paragraphs: print((p.style.name if p.style else '-') + '|' + p.text + '|' + ','.join('b' if r.bold else '-' for r in p.runs))\n"
      "for t in d.tables:\n"
      "  for row in t.rows: print(' / '.join(c.text for c in row.cells))\n";
  // "Revenue grew **12%** & costs fell." must come back as three runs with the middle one bold,
  // hence "-,b,-". The asterisks, the pipe characters and the separator row must be gone.
  EXPECT_EQ(test::python_reads(script, path),
            "Heading 1|Quarterly Report|-\n"
            "-|Revenue grew 12% & costs fell.|-,b,-\n"
            "Heading 2|Regions|-\n"
            "-|\u2022 North leads|-\n"
            "-|1. First step|-\n"
            "Quote|A quote|-\n"
            "Region / Sales\n"
            "North / 42\n");

  // LibreOffice lays the document out and Poppler reads the PDF back, which shows that the text is
  // really rendered and not just present in the XML.
  auto pdf = test::libreoffice_pdf(path, dir.path());
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  const std::string text = test::pdf_text(pdf.value());
  EXPECT_THAT(text, HasSubstr("Quarterly Report"));
  EXPECT_THAT(text, HasSubstr("Revenue grew 12% & costs fell."));

  // Last, the project's own reader must get the same sentence back, so writer and reader agree on
  // the format.
  auto read = read_document(path);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_THAT(read->text, HasSubstr("Revenue grew 12% & costs fell."));
}
