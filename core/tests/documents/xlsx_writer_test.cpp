// The workbook writer and its chart: the small conversions, the worksheet
// and chart XML, and the written package as openpyxl and LibreOffice read it.
#include "documents/xlsx_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/office_xml.hpp"
#include "office_checks.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::documents;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Returns a pointer into the caller's vector, valid only while that vector lives and is not
// changed, or null when no part has the name. Keep the parts in a named variable before following
// the pointer.
const PackagePart* part_named(const std::vector<PackagePart>& parts, std::string_view name) {
  for (const auto& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Builds the whole package and hands back the XML of one worksheet; n counts from 1, as the part
// names do. A refused package is recorded as a failure and gives an empty string, so the value of
// a failed result is never touched.
std::string sheet_xml(const std::vector<SheetSpec>& sheets, const std::optional<ChartSpec>& chart = std::nullopt,
                      int n = 1) {
  auto parts = xlsx_parts(sheets, chart);
  EXPECT_TRUE(parts.ok()) << parts.error();
  if (!parts) return {};
  const PackagePart* p = part_named(parts.value(), "xl/worksheets/sheet" + std::to_string(n) + ".xml");
  return p ? p->content : std::string();
}

}  // namespace

TEST(SheetConversions, ColumnLetters) {
  // The index starts at 0 and the letters have no zero digit: 26 single letters cover 0 to 25, and
  // 26 * 26 = 676 pairs cover 26 to 701, so 702 starts the triples. 16383 is the last column Excel
  // allows.
  const std::pair<std::uint64_t, const char*> cases[] = {{0, "A"},   {1, "B"},    {25, "Z"},  {26, "AA"},
                                                         {27, "AB"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
  for (const auto& [index, name] : cases) EXPECT_EQ(column_letters(index), name) << index;
}

TEST(SheetConversions, NumberCells) {
  // Accepted is an optional sign, digits with a point before, among or after them, and an optional
  // exponent that has digits of its own. Leading zeros don't turn a number into text.
  for (const char* number : {"2", "-3.5e2", "007", "+1", ".5", "5.", "1e3", "1E+3", "-0.25"}) {
    EXPECT_TRUE(is_number_cell(number)) << number;
  }
  // Separators, signs of money and percent, blanks, hex, bare signs and the
  // float words all stay text.
  for (const char* text : {"1,234", "12%", "$5", "1 000", "0x1F", "-", ".", "e5", "1e", "1e+", "inf", "NaN",
                            "Infinity", "", "2024-05-01"}) {
    EXPECT_FALSE(is_number_cell(text)) << text;
  }
}

TEST(SheetConversions, RowsFromCsvAndTsv) {
  struct Case {
    const char* data;
    Rows rows;
  };
  // A tab in the data makes it tab-separated, so in "1,234\tx, y" the commas stay inside their
  // cells. Blank lines vanish, but a trailing comma still yields an empty last cell, as in "c,".
  // Inside quotes a doubled quote stands for one; text after the closing quote joins the cell, and
  // a quote that is never closed runs to the end of the data.
  const Case cases[] = {
      {"Name,Qty\r\nPen,2\n", {{"Name", "Qty"}, {"Pen", "2"}}},
      {"a,,b\n\n   \nc,", {{"a", "", "b"}, {"c", ""}}},
      {"1,234\tx, y\t z ", {{"1,234", "x, y", "z"}}},
      {"\"Smith, J\",\"say \"\"hi\"\"\"", {{"Smith, J", "say \"hi\""}}},
      {"\"closed\"after,next", {{"closedafter", "next"}}},
      {"\"never closed, still one", {{"never closed, still one"}}},
      {"  padded  ,  cells ", {{"padded", "cells"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sheet_rows(c.data), c.rows) << c.data;
}

TEST(SheetConversions, FormatAndChartNames) {
  // Names are trimmed and compared without regard to letter case. An empty format falls back to
  // General, which leaves the cell unformatted.
  const std::pair<const char*, CellFormat> formats[] = {
      {"money", CellFormat::Decimal}, {" Currency ", CellFormat::Decimal}, {"COUNT", CellFormat::Integer},
      {"whole", CellFormat::Integer}, {"pct", CellFormat::Percent},         {"percentage", CellFormat::Percent},
      {"date", CellFormat::Date},     {"text", CellFormat::General},        {"", CellFormat::General}};
  for (const auto& [name, format] : formats) EXPECT_EQ(parse_cell_format(name), format) << name;
  // Unlike formats, chart names have no fallback: an unknown or empty one gives Invalid, so a
  // caller can tell it from a real choice.
  const std::pair<const char*, ChartKind> kinds[] = {
      {"Column", ChartKind::Bar}, {"bars", ChartKind::Bar},      {"TREND", ChartKind::Line},
      {" lines ", ChartKind::Line}, {"doughnut", ChartKind::Pie}, {"donut", ChartKind::Pie},
      {"scatter", ChartKind::Invalid}, {"", ChartKind::Invalid}};
  for (const auto& [name, kind] : kinds) EXPECT_EQ(parse_chart_kind(name), kind) << name;
}

TEST(SheetConversions, SheetNames) {
  // Gives each sheet the same tiny data, since only the names matter here.
  auto names = [](std::vector<std::string> requested) {
    std::vector<SheetSpec> sheets;
    for (auto& r : requested) sheets.push_back(SheetSpec{r, "x", {}});
    return final_sheet_names(sheets);
  };
  // Names are cut to Excel's limit of 31 characters and lose the characters Excel forbids, here
  // the slash, the brackets and the question marks. If nothing is left, the name is "Sheet" plus
  // the position in the list, so the third and fourth become Sheet3 and Sheet4.
  EXPECT_EQ(names({std::string(40, 'n'), "Q1/Q2 [final]", "   ", "???"}),
            (std::vector<std::string>{std::string(31, 'n'), "Q1Q2 final", "Sheet3", "Sheet4"}));
  // Excel refuses two sheets of one name (letter case ignored).
  EXPECT_EQ(names({"Data", "data", "DATA"}), (std::vector<std::string>{"Data", "data (2)", "DATA (3)"}));
  // The suffix must fit within the limit as well: " (2)" takes 4 characters, so 31 - 4 = 27 of the
  // original are kept.
  EXPECT_EQ(names({std::string(31, 'x'), std::string(31, 'x')}),
            (std::vector<std::string>{std::string(31, 'x'), std::string(27, 'x') + " (2)"}));
}

TEST(SheetXml, WorksheetOfASmallTable) {
  const std::string xml = sheet_xml({SheetSpec{"Stock", "Name,Qty\nPen,2", {}}});
  // Compared as a whole, because the format prescribes the order of the elements: views, columns,
  // data, then filter. The header cells carry style 1 and the pane is frozen below row 1. Both
  // columns get the smallest width, 9, as their longest text, 4 characters, would need only 6.
  EXPECT_EQ(xml,
            std::string(kXmlDeclaration) +
                R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>)"
                R"(<cols><col min="1" max="1" width="9" customWidth="1"/><col min="2" max="2" width="9" customWidth="1"/></cols>)"
                R"(<sheetData><row r="1"><c r="A1" s="1" t="inlineStr"><is><t xml:space="preserve">Name</t></is></c>)"
                R"(<c r="B1" s="1" t="inlineStr"><is><t xml:space="preserve">Qty</t></is></c></row>)"
                R"(<row r="2"><c r="A2" t="inlineStr"><is><t xml:space="preserve">Pen</t></is></c><c r="B2"><v>2</v></c></row></sheetData>)"
                R"(<autoFilter ref="A1:B2"/></worksheet>)");
}

TEST(SheetXml, CellsFormatsWidthsAndFilter) {
  // Four rows are parsed here: the header, a row with markup characters and a formula, a row with
  // a text of 70 characters, and a short row of two cells. Column B is Decimal; column C has no
  // entry in the formats, so its body cells carry no style.
  const std::string xml = sheet_xml({SheetSpec{
      "", "Item,Price,2024\nWidget & <co>,=SUM(B3:B9),12%\n" + std::string(70, 'w') + ",=,x\n12345678,1.5",
      {CellFormat::General, CellFormat::Decimal}}});
  // A numeric header is a number, still bold.
  EXPECT_THAT(xml, HasSubstr(R"(<c r="C1" s="1"><v>2024</v></c>)"));
  EXPECT_THAT(xml, HasSubstr(R"(<c r="A2" t="inlineStr"><is><t xml:space="preserve">Widget &amp; &lt;co&gt;</t></is></c>)"));
  // The leading "=" is dropped inside the f element, and no computed value is stored; the program
  // that opens the workbook has to work it out.
  EXPECT_THAT(xml, HasSubstr(R"(<c r="B2" s="2"><f>SUM(B3:B9)</f></c>)"));
  EXPECT_THAT(xml, HasSubstr(R"(<c r="B3" s="2"><f></f></c>)"));
  // "12%" fails the number test, so it is written as text and keeps its percent sign.
  EXPECT_THAT(xml, HasSubstr(R"(<c r="C2" t="inlineStr"><is><t xml:space="preserve">12%</t></is></c>)"));
  EXPECT_THAT(xml, HasSubstr(R"(<c r="B4" s="2"><v>1.5</v></c>)"));
  // A column is as wide as its longest text plus 2, up to 60: the 70 characters would ask for 72.
  EXPECT_THAT(xml, HasSubstr(R"(<col min="1" max="1" width="60" customWidth="1"/>)"));
  // The longest text in B is the formula as typed, "=SUM(B3:B9)", with 11 characters, hence 13.
  EXPECT_THAT(xml, HasSubstr(R"(<col min="2" max="2" width="13" customWidth="1"/>)"));
  // The filter spans the widest row and all the rows, so it reaches C4 although row 4 ends at B.
  EXPECT_THAT(xml, HasSubstr(R"(<autoFilter ref="A1:C4"/>)"));
  // Eight characters: width 10.
  EXPECT_THAT(sheet_xml({SheetSpec{"", "12345678", {}}}), HasSubstr(R"(width="10")"));
  // One row: no filter.
  EXPECT_THAT(sheet_xml({SheetSpec{"", "only,header", {}}}), Not(HasSubstr("autoFilter")));
}

TEST(SheetXml, Refusals) {
  auto none = xlsx_parts({}, std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no sheets to write");
  // Blank lines count as no rows, so two such sheets are refused together, with or without a
  // chart. This differs from the empty list above, which has a message of its own.
  auto blank = xlsx_parts({SheetSpec{"a", " \n\n", {}}, SheetSpec{"b", "", {}}}, ChartSpec{});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), "no rows to write");
  // A sheet without rows is still written when another has rows.
  auto mixed = xlsx_parts({SheetSpec{"empty", "", {}}, SheetSpec{"full", "a", {}}}, std::nullopt);
  ASSERT_TRUE(mixed.ok());
  // The empty sheet keeps its place as sheet1.xml, so part numbers still follow the order of the
  // list.
  EXPECT_THAT(part_named(mixed.value(), "xl/worksheets/sheet1.xml")->content, HasSubstr("<sheetData></sheetData>"));
}

TEST(SheetChart, ReferencesAndKinds) {
  // The second argument counts all rows with the header, and the third is a column index from 0.
  // With 5 rows and column 1 the name is the header B1, the values are B2 to B5 and the categories
  // are A2 to A5.
  const ChartRefs sales = chart_refs("Sales", 5, 1);
  EXPECT_EQ(sales.name, "'Sales'!$B$1");
  EXPECT_EQ(sales.category, "'Sales'!$A$2:$A$5");
  EXPECT_EQ(sales.values, "'Sales'!$B$2:$B$5");
  // An apostrophe in a sheet name is doubled, as the quoted form of a reference requires. Two rows
  // leave one data row, so the range starts and ends at row 2.
  EXPECT_EQ(chart_refs("Q1's data", 2, 0).category, "'Q1''s data'!$A$2:$A$2");
  EXPECT_EQ(chart_refs("Wide", 3, 27).values, "'Wide'!$AB$2:$AB$3");

  // The title and the sheet name both hold markup characters, and each must be escaped wherever it
  // goes into the XML.
  const std::string bar = chart_xml("R&D <1>", 3, ChartSpec{"Q1 & Q2", 1, ChartKind::Bar});
  EXPECT_THAT(bar, HasSubstr("<a:t>Q1 &amp; Q2</a:t>"));
  EXPECT_THAT(bar, HasSubstr(R"(<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:ser>)"));
  EXPECT_THAT(bar, HasSubstr("<c:f>'R&amp;D &lt;1&gt;'!$B$2:$B$3</c:f>"));
  EXPECT_THAT(bar, HasSubstr(R"(<c:axId val="222222222"/></c:barChart><c:catAx>)"));
  // A title of blanks counts as none, so no title element is written.
  const std::string line = chart_xml("S", 3, ChartSpec{"  ", 1, ChartKind::Line});
  EXPECT_THAT(line, HasSubstr(R"(<c:lineChart><c:grouping val="standard"/>)"));
  EXPECT_THAT(line, Not(HasSubstr("c:title")));
  EXPECT_THAT(line, Not(HasSubstr("autoTitleDeleted")));
  const std::string pie = chart_xml("S", 3, ChartSpec{"", 1, ChartKind::Pie});
  EXPECT_THAT(pie, HasSubstr("<c:pieChart><c:ser>"));
  // Every slice, bar and line has a colour of its own, which LibreOffice
  // needs to draw them at all in a workbook without a theme.
  EXPECT_THAT(pie, HasSubstr(R"(<c:dPt><c:idx val="1"/><c:bubble3D val="0"/><c:spPr><a:solidFill><a:srgbClr val="ED7D31"/></a:solidFill></c:spPr></c:dPt><c:cat>)"));
  EXPECT_THAT(bar, HasSubstr(R"(</c:tx><c:spPr><a:solidFill><a:srgbClr val="4472C4"/></a:solidFill></c:spPr><c:cat>)"));
  // A line takes its colour from its outline (a:ln), where bars and slices take theirs from a
  // fill.
  EXPECT_THAT(line, HasSubstr(R"(<c:spPr><a:ln w="28575"><a:solidFill>)"));
  // The plot area closes right after the pie, since a pie has no axes; the bar chart above goes on
  // with its category axis.
  EXPECT_THAT(pie, HasSubstr("</c:ser></c:pieChart></c:plotArea>"));
}

TEST(SheetChart, DrawnOnlyOverData) {
  // Keeps the order of the parts, which is compared too. Call it only after checking that the
  // result is ok, as it reads the value directly.
  auto names_of = [](const Result<std::vector<PackagePart>>& parts) {
    std::vector<std::string> names;
    for (const auto& p : parts.value()) names.push_back(p.name);
    return names;
  };
  auto with_data = xlsx_parts({SheetSpec{"Sales", "Region,Q1\nNorth,4", {}}, SheetSpec{"More", "x", {}}}, ChartSpec{});
  ASSERT_TRUE(with_data.ok());
  // Five fixed parts, two worksheets and four parts for the chart: the sheet's relationships, the
  // drawing, the drawing's relationships and the chart itself. The content types come first, and
  // the checks on value()[0] rely on that.
  EXPECT_EQ(names_of(with_data),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                                      "xl/styles.xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                                      "xl/worksheets/sheet2.xml", "xl/worksheets/_rels/sheet1.xml.rels",
                                      "xl/drawings/drawing1.xml", "xl/drawings/_rels/drawing1.xml.rels",
                                      "xl/charts/chart1.xml"}));
  // The drawing element comes last in the sheet and declares the r prefix itself, because the
  // worksheet's root element does not.
  EXPECT_THAT(part_named(with_data.value(), "xl/worksheets/sheet1.xml")->content,
              HasSubstr(R"(<drawing xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId1"/></worksheet>)"));
  // The chart belongs to the first sheet, so the second must not point to a drawing.
  EXPECT_THAT(part_named(with_data.value(), "xl/worksheets/sheet2.xml")->content, Not(HasSubstr("drawing")));
  EXPECT_THAT(with_data.value()[0].content, HasSubstr("/xl/charts/chart1.xml"));
  // The sheets take the first ids in order and the styles the next free one, so with two sheets
  // the styles are rId3.
  EXPECT_EQ(part_named(with_data.value(), "xl/_rels/workbook.xml.rels")->content,
            std::string(kXmlDeclaration) +
                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
                R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>)"
                R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
                "</Relationships>");

  // With a header alone there is nothing to plot. The chart is dropped without an error, leaving
  // the five fixed parts and one sheet, and the content types must not mention it either.
  auto header_only = xlsx_parts({SheetSpec{"Sales", "Region,Q1", {}}}, ChartSpec{});
  ASSERT_TRUE(header_only.ok());
  EXPECT_EQ(names_of(header_only).size(), 6u);
  EXPECT_THAT(header_only.value()[0].content, Not(HasSubstr("chart")));
}

TEST(SheetPackage, RealReadersOpenIt) {
  if (!test::office_peers_present()) GTEST_SKIP() << "LibreOffice, Poppler, python3 or xmllint missing";
  test::TempDir dir;
  const auto path = dir / "budget.xlsx";
  // The last line ends in a comma, which gives the Total row an empty third cell. The second sheet
  // is tab-separated, so the comma in its note must survive.
  ASSERT_TRUE(write_xlsx(path,
                         {SheetSpec{"Sales & Costs", "Region,Sales,Share\nNorth,1200.5,0.25\nSouth,800,0.75\nTotal,=SUM(B2:B3),",
                                    {CellFormat::General, CellFormat::Decimal, CellFormat::Percent}},
                          SheetSpec{"Notes", "Note\tOwner\nCheck Q3, please\tAna", {}}},
                         ChartSpec{"Sales by region", 1, ChartKind::Bar})
                  .ok());
  EXPECT_EQ(test::malformed_parts(path), std::vector<std::string>{});

  // Each print is one line of the expected output below, so change the two together. The workbook
  // is loaded without asking for stored values, so openpyxl shows B4 as its formula.
  const char* script =
      "import sys, openpyxl\n"
      "wb = openpyxl.load_workbook(sys.argv[1])\n"
      "print(wb.sheetnames)\n"
      "ws = wb['Sales & Costs']\n"
      "print(ws.freeze_panes, ws.auto_filter.ref, ws['A1'].font.b, ws['B2'].font.b)\n"
      "print(repr(ws['A2'].value), repr(ws['B2'].value), ws['B2'].number_format, ws['C2'].number_format)\n"
      "print(repr(ws['B4'].value))\n"
      "print(round(ws.column_dimensions['A'].width))\n"
      "for ch in ws._charts:\n"
      "  print(type(ch).__name__, ch.type, ch.series[0].val.numRef.f, ch.series[0].cat.strRef.f)\n"
      "n = wb['Notes']\n"
      "print(repr(n['A2'].value), repr(n['B2'].value))\n";
  // The chart runs to row 4 and so takes in the Total row, like the filter. Column A has width 9,
  // since "Region" with 6 characters needs just 8, less than the minimum.
  EXPECT_EQ(test::python_reads(script, path),
            "['Sales & Costs', 'Notes']\n"
            "A2 A1:C4 True False\n"
            "'North' 1200.5 #,##0.00 0.0%\n"
            "'=SUM(B2:B3)'\n"
            "9\n"
            "BarChart col 'Sales & Costs'!$B$2:$B$4 'Sales & Costs'!$A$2:$A$4\n"
            "'Check Q3, please' 'Ana'\n");

  auto pdf = test::libreoffice_pdf(path, dir.path());
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  const std::string text = test::pdf_text(pdf.value());
  EXPECT_THAT(text, HasSubstr("North"));
  // 1200.5 + 800 = 2000.5, shown with a thousands separator and two decimals by the column's
  // Decimal format.
  EXPECT_THAT(text, HasSubstr("2,000.50"));  // the live formula, computed by LibreOffice
}
