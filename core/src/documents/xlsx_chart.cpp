/*
 * Builds the package parts that place one chart on a workbook's first sheet. chart_parts links
 * them in a chain, from sheet to drawing to chart, and the chain starts only if the sheet's own
 * XML contains the element from chart_drawing_reference. The chart stores cell references and no
 * copies of the values, so the sheet name, row count and value column have to match the sheet as
 * written. Throughout, rows includes the header row.
 */
#include "documents/xlsx_chart.hpp"

#include <iterator>

#include "base/utf8.hpp"
#include "documents/office_xml.hpp"
#include "documents/xlsx_writer.hpp"

namespace orvek::documents {

namespace {

// Inside the quotes an apostrophe is doubled, so Q1's becomes 'Q1''s'!. XML escaping is left to
// chart_xml.
std::string quoted_sheet(std::string_view name) {
  std::string out = "'";
  for (const char c : name) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += "'!";
  return out;
}

// The chart element lists these ids, kAxes defines them, and each axis names the other in crossAx,
// so they can only be changed together.
constexpr std::string_view kAxisIds = R"(<c:axId val="111111111"/><c:axId val="222222222"/>)";
constexpr std::string_view kAxes =
    R"(<c:catAx><c:axId val="111111111"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/><c:axPos val="b"/><c:crossAx val="222222222"/></c:catAx>)"
    R"(<c:valAx><c:axId val="222222222"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/><c:axPos val="l"/><c:crossAx val="111111111"/></c:valAx>)";

std::string drawing_xml() {
  std::string out(kXmlDeclaration);
  out += "<xdr:wsDr xmlns:xdr=\"";
  out += kSheetDrawingNs;
  out += "\" xmlns:a=\"";
  out += kDrawingNs;
  out += "\" xmlns:c=\"";
  out += kChartNs;
  out += "\" xmlns:r=\"";
  out += kOfficeRelsNs;
  out += "\"><xdr:twoCellAnchor>";
  // Anchor columns and rows count from 0, so the chart reaches from the corner of cell E2 to that
  // of M19.
  out += "<xdr:from><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>";
  out += "<xdr:to><xdr:col>12</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>18</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>";
  out += R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>)";
  out += R"(<xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm>)";
  out += "<a:graphic><a:graphicData uri=\"";
  out += kChartNs;
  out += R"("><c:chart r:id="rId1"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>)";
  return out;
}

// Colours of their own: a workbook without a theme leaves the automatic
// series colour to the reader, and LibreOffice then draws bars, lines and
// slices invisibly. Excel's default palette, so the chart looks the same there.
constexpr std::string_view kPalette[] = {"4472C4", "ED7D31", "A5A5A5", "FFC000", "5B9BD5", "70AD47"};

std::string solid_fill(std::string_view colour) {
  return "<a:solidFill><a:srgbClr val=\"" + std::string(colour) + "\"/></a:solidFill>";
}

std::string series_colours(ChartKind kind, std::size_t rows) {
  switch (kind) {
    case ChartKind::Line:
      // A line has no area to fill, so the colour goes on its stroke, 28575 EMU or 2.25 points
      // wide.
      return "<c:spPr><a:ln w=\"28575\">" + solid_fill(kPalette[0]) + "</a:ln></c:spPr>";
    case ChartKind::Pie: {
      std::string out;
      // One point for each data row. Writing i + 1 < rows instead of i < rows - 1 avoids unsigned
      // wrap-around when rows is 0. With rows = 8 there are seven slices, and the last has index 6
      // % 6 = 0, the first colour again.
      for (std::size_t i = 0; i + 1 < rows; ++i) {
        out += "<c:dPt><c:idx val=\"" + std::to_string(i) + "\"/><c:bubble3D val=\"0\"/><c:spPr>" +
               solid_fill(kPalette[i % std::size(kPalette)]) + "</c:spPr></c:dPt>";
      }
      return out;
    }
    default:
      return "<c:spPr>" + solid_fill(kPalette[0]) + "</c:spPr>";
  }
}

}  // namespace

// Callers have to check for Invalid themselves, since chart_xml draws every kind other than Line
// and Pie as columns.
ChartKind parse_chart_kind(std::string_view name) {
  const std::string key = utf8::ascii_lower(utf8::trim(name));
  if (key == "bar" || key == "bars" || key == "column") return ChartKind::Bar;
  if (key == "line" || key == "lines" || key == "trend") return ChartKind::Line;
  if (key == "pie" || key == "donut" || key == "doughnut") return ChartKind::Pie;
  return ChartKind::Invalid;
}

// Row 1 holds the series name and column A the categories. For sheet Data, rows = 5 and column C
// the results are 'Data'!$C$1, 'Data'!$A$2:$A$5 and 'Data'!$C$2:$C$5. Below 2 rows the ranges
// would end above their start.
ChartRefs chart_refs(std::string_view sheet_name, std::size_t rows, std::uint32_t value_column) {
  const std::string sheet = quoted_sheet(sheet_name);
  const std::string v = column_letters(value_column);
  const std::string r = std::to_string(rows);
  return ChartRefs{sheet + "$" + v + "$1", sheet + "$A$2:$A$" + r, sheet + "$" + v + "$2:$" + v + "$" + r};
}

// The id has to equal the one chart_parts writes into sheet1.xml.rels.
std::string chart_drawing_reference() {
  std::string out = "<drawing xmlns:r=\"";
  out += kOfficeRelsNs;
  out += R"(" r:id="rId1"/>)";
  return out;
}

std::string chart_xml(std::string_view sheet_name, std::size_t rows, const ChartSpec& chart) {
  std::string out(kXmlDeclaration);
  out += "<c:chartSpace xmlns:c=\"";
  out += kChartNs;
  out += "\" xmlns:a=\"";
  out += kDrawingNs;
  out += "\" xmlns:r=\"";
  out += kOfficeRelsNs;
  out += "\"><c:chart>";
  const std::string_view title = utf8::trim(chart.title);
  if (!title.empty()) {
    out += "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>";
    out += office_xml_escape(title);
    out += R"(</a:t></a:r></a:p></c:rich></c:tx><c:overlay val="0"/></c:title><c:autoTitleDeleted val="0"/>)";
  }
  out += "<c:plotArea><c:layout/>";
  std::string_view element;
  std::string_view leading;
  // A pie has no axes, so both the ids in its chart element and the definitions after it are left
  // out.
  const bool axes = chart.kind != ChartKind::Pie;
  switch (chart.kind) {
    case ChartKind::Line:
      element = "c:lineChart";
      leading = R"(<c:grouping val="standard"/>)";
      break;
    case ChartKind::Pie:
      element = "c:pieChart";
      break;
    default:
      element = "c:barChart";
      leading = R"(<c:barDir val="col"/><c:grouping val="clustered"/>)";
  }
  const ChartRefs refs = chart_refs(sheet_name, rows, chart.value_column);
  out += '<';
  out += element;
  out += '>';
  out += leading;
  out += R"(<c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:strRef><c:f>)";
  out += office_xml_escape(refs.name);
  out += "</c:f></c:strRef></c:tx>";
  // The schema fixes the order within a series: colours come after the name and before the
  // categories.
  out += series_colours(chart.kind, rows);
  out += "<c:cat><c:strRef><c:f>";
  out += office_xml_escape(refs.category);
  out += "</c:f></c:strRef></c:cat><c:val><c:numRef><c:f>";
  out += office_xml_escape(refs.values);
  out += "</c:f></c:numRef></c:val></c:ser>";
  if (axes) out += kAxisIds;
  out += "</";
  out += element;
  out += '>';
  if (axes) out += kAxes;
  out += R"(</c:plotArea><c:plotVisOnly val="1"/><c:dispBlanksAs val="gap"/></c:chart></c:chartSpace>)";
  return out;
}

// Targets are relative to the folder of the part that owns the relationships, hence the leading
// "../".
std::vector<PackagePart> chart_parts(std::string_view sheet_name, std::size_t rows, const ChartSpec& chart) {
  return {
      {"xl/worksheets/_rels/sheet1.xml.rels",
       relationships_part({relationship("rId1", "drawing", "../drawings/drawing1.xml")})},
      {"xl/drawings/drawing1.xml", drawing_xml()},
      {"xl/drawings/_rels/drawing1.xml.rels", relationships_part({relationship("rId1", "chart", "../charts/chart1.xml")})},
      {"xl/charts/chart1.xml", chart_xml(sheet_name, rows, chart)},
  };
}

}  // namespace orvek::documents
