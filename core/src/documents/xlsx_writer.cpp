/*
 * Turns the text of each sheet into the XML parts of a spreadsheet package, all built as strings
 * in memory before the zip writer is called. xlsx_parts settles the final sheet names, reads the
 * rows, decides once whether a chart is drawn, and then builds the parts. The parts refer to one
 * another by number: sheet n is the n-th worksheet part and relationship, and a cell's style is a
 * position in the styles part. A change to one builder therefore has to be matched in the others.
 */
#include "documents/xlsx_writer.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "documents/office_xml.hpp"

namespace orvek::documents {

namespace {

constexpr std::size_t kMaxSheetName = 31;
constexpr std::size_t kMinWidth = 9;
constexpr std::size_t kMaxWidth = 60;

// The name and rows are owned here, but `formats` points into the caller's SheetSpec, so a
// PreparedSheet must not outlive the sheets given to xlsx_parts.
struct PreparedSheet {
  std::string name;
  std::vector<std::vector<std::string>> rows;
  const std::vector<CellFormat>* formats;
};

// Empty cells are kept so that later ones stay in their column: "a\t\tb" gives "a", "" and "b",
// and a trailing tab adds an empty last cell. Quotes have no meaning here and stay in the text.
std::vector<std::string> tab_cells(std::string_view line) {
  std::vector<std::string> cells;
  for (;;) {
    const std::size_t tab = line.find('\t');
    cells.emplace_back(utf8::trim(line.substr(0, tab)));
    // Leaving before the cut matters: npos + 1 wraps to 0, so the line would never get shorter and
    // the loop would never end.
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return cells;
}

// One pass with a single flag for being inside quotes, where commas are text and a doubled quote
// stands for one: the line "a, ""b""",c gives the cells a, "b" and c. A quote may also open in the
// middle of a cell, and one left open takes in the rest of the line.
std::vector<std::string> csv_cells(std::string_view line) {
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          cell += '"';
          i += 2;
          continue;
        }
        // The closing quote; whatever follows is read as outside quotes.
        quoted = false;
        ++i;
        continue;
      }
      cell += c;
      ++i;
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back(utf8::trim(cell));
      cell.clear();
    } else {
      cell += c;
    }
    ++i;
  }
  // The last cell has no comma after it. It is added even when empty, so "a," gives two cells and
  // the result never has fewer than one.
  cells.emplace_back(utf8::trim(cell));
  return cells;
}

// The numbers are positions in the cellXfs list of styles_xml, so reordering that list changes
// what they mean. General writes no attribute, which stands for style 0.
const char* style_of(CellFormat format) {
  switch (format) {
    case CellFormat::Decimal: return R"( s="2")";
    case CellFormat::Integer: return R"( s="3")";
    case CellFormat::Percent: return R"( s="4")";
    case CellFormat::Date: return R"( s="5")";
    default: return "";
  }
}

// A leading equals sign is tested before the number form: "=B2*2" is stored as the formula B2*2,
// without the sign. No result is stored beside it, so the program that opens the workbook has to
// work it out.
std::string cell_xml(const std::string& text, const std::string& ref, std::string_view style) {
  std::string out = "<c r=\"" + ref + "\"";
  out += style;
  if (!text.empty() && text.front() == '=') {
    out += "><f>";
    out += office_xml_escape(std::string_view(text).substr(1));
    out += "</f></c>";
  } else if (is_number_cell(text)) {
    // Needs no escaping: is_number_cell lets through nothing but digits, signs, a point and the
    // exponent letter.
    out += "><v>";
    out += text;
    out += "</v></c>";
  } else {
    out += R"( t="inlineStr"><is><t xml:space="preserve">)";
    out += office_xml_escape(text);
    out += "</t></is></c>";
  }
  return out;
}

std::string columns_xml(const PreparedSheet& sheet) {
  std::size_t columns = 0;
  // Rows may differ in length, so the widest one sets the number of columns.
  for (const auto& row : sheet.rows) columns = std::max(columns, row.size());
  // The format does not allow an empty cols element, so a sheet without rows gets none.
  if (columns == 0) return {};
  std::string out = "<cols>";
  for (std::size_t c = 0; c < columns; ++c) {
    std::size_t longest = 0;
    for (const auto& row : sheet.rows) {
      if (c < row.size()) longest = std::max(longest, utf8::char_count(row[c]));
    }
    // Two characters of room are added before the limits apply: a longest text of 3 gives 9, one
    // of 20 gives 22 and one of 100 gives 60. A formula counts with its own text, not its result.
    const std::size_t width = std::clamp(longest + 2, kMinWidth, kMaxWidth);
    const std::string n = std::to_string(c + 1);
    out += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + std::to_string(width) + "\" customWidth=\"1\"/>";
  }
  out += "</cols>";
  return out;
}

// The format fixes the order of the children: views, columns, cell data, filter, drawing. Keep it
// when adding one, or Excel may report the workbook as damaged.
std::string worksheet_xml(const PreparedSheet& sheet, bool drawing) {
  std::string out(kXmlDeclaration);
  out += "<worksheet xmlns=\"";
  out += kSheetNs;
  out += "\">";
  out += R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>)";
  out += columns_xml(sheet);
  out += "<sheetData>";
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    const std::string number = std::to_string(r + 1);
    out += "<row r=\"" + number + "\">";
    const auto& row = sheet.rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      std::string_view style;
      // The header row takes the bold style whatever the column's format. Below it, a column past
      // the end of the format list keeps the default style.
      if (r == 0) {
        style = R"( s="1")";
      } else if (c < sheet.formats->size()) {
        style = style_of((*sheet.formats)[c]);
      }
      out += cell_xml(row[c], column_letters(c) + number, style);
    }
    out += "</row>";
  }
  out += "</sheetData>";
  // A filter needs a header and at least one row under it. Its range is as wide as the header, not
  // as the widest row: three header cells and five rows in all give A1:C5.
  if (sheet.rows.size() >= 2 && !sheet.rows.front().empty()) {
    out += "<autoFilter ref=\"A1:" + column_letters(sheet.rows.front().size() - 1) +
           std::to_string(sheet.rows.size()) + "\"/>";
  }
  if (drawing) out += chart_drawing_reference();
  out += "</worksheet>";
  return out;
}

std::string content_types(std::size_t sheets, bool chart) {
  std::string out(kXmlDeclaration);
  out += "<Types xmlns=\"";
  out += kContentTypesNs;
  out += "\">";
  out += kDefaultContentTypes;
  out += content_override("/xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
  out += content_override("/xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
  for (std::size_t n = 1; n <= sheets; ++n) {
    out += content_override("/xl/worksheets/sheet" + std::to_string(n) + ".xml",
                            "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
  }
  if (chart) out += kChartContentTypes;
  out += "</Types>";
  return out;
}

// Sheets take the first ids and the styles the next one, so with three sheets the styles are rId4.
// workbook_xml writes the same ids from the same positions.
std::string workbook_rels(std::size_t sheets) {
  std::string out(kXmlDeclaration);
  out += "<Relationships xmlns=\"";
  out += kPackageRelsNs;
  out += "\">";
  for (std::size_t n = 1; n <= sheets; ++n) {
    const std::string i = std::to_string(n);
    out += relationship("rId" + i, "worksheet", "worksheets/sheet" + i + ".xml");
  }
  out += relationship("rId" + std::to_string(sheets + 1), "styles", "styles.xml");
  out += "</Relationships>";
  return out;
}

std::string workbook_xml(const std::vector<PreparedSheet>& sheets) {
  std::string out(kXmlDeclaration);
  out += "<workbook xmlns=\"";
  out += kSheetNs;
  out += "\" xmlns:r=\"";
  out += kOfficeRelsNs;
  out += "\"><sheets>";
  for (std::size_t n = 1; n <= sheets.size(); ++n) {
    const std::string i = std::to_string(n);
    out += "<sheet name=\"" + office_xml_escape(sheets[n - 1].name) + "\" sheetId=\"" + i + "\" r:id=\"rId" + i + "\"/>";
  }
  out += "</sheets></workbook>";
  return out;
}

// Positions carry the meaning here: cellXfs entries 0 to 5 are the default, the bold header and
// the four formats in the order style_of numbers them. Custom number formats start at 164 because
// lower ids are kept for built-in ones, and Excel expects the first two fills to be none and
// gray125. The count attributes must follow any entry added.
std::string styles_xml() {
  std::string out(kXmlDeclaration);
  out += "<styleSheet xmlns=\"";
  out += kSheetNs;
  out += "\">";
  out += R"(<numFmts count="4"><numFmt numFmtId="164" formatCode="#,##0.00"/><numFmt numFmtId="165" formatCode="#,##0"/>)"
         R"(<numFmt numFmtId="166" formatCode="0.0%"/><numFmt numFmtId="167" formatCode="yyyy\-mm\-dd"/></numFmts>)"
         R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)"
         R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
         R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
         R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
         R"(<cellXfs count="6"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
         R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>)"
         R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
         R"(<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
         R"(<xf numFmtId="166" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
         R"(<xf numFmtId="167" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>)";
  out += "</styleSheet>";
  return out;
}

// The cut comes after the removal, so dropped characters do not use up the allowed length. The
// result may be empty; final_sheet_names deals with that.
std::string cleaned_name(std::string_view requested) {
  std::string kept;
  for (const char c : requested) {
    if (std::string_view("*/:?[\\]").find(c) == std::string_view::npos) kept += c;
  }
  return std::string(utf8::take_chars(kept, kMaxSheetName));
}

}  // namespace

CellFormat parse_cell_format(std::string_view name) {
  const std::string key = utf8::ascii_lower(utf8::trim(name));
  if (key == "money" || key == "number" || key == "decimal" || key == "currency") return CellFormat::Decimal;
  if (key == "int" || key == "count" || key == "whole" || key == "integer") return CellFormat::Integer;
  if (key == "pct" || key == "percent" || key == "percentage") return CellFormat::Percent;
  if (key == "date") return CellFormat::Date;
  return CellFormat::General;
}

// Letters are found from the right. This numbering has no zero digit, hence the - 1 at each step:
// 28 gives C (28 % 26 = 2), then 28 / 26 - 1 = 0 gives A, so the name is AC.
std::string column_letters(std::uint64_t index) {
  std::string name;
  for (;;) {
    name.insert(name.begin(), static_cast<char>('A' + index % 26));
    if (index < 26) break;
    index = index / 26 - 1;
  }
  return name;
}

// Cuts lines off the front of `rest_`, a view into the caller's text, which must outlive the
// reader. Empty data, or a newline at the very end, leaves one last empty line that is skipped
// like other blank ones.
std::optional<std::vector<std::string>> SheetRows::next() {
  while (!done_) {
    const std::size_t nl = rest_.find('\n');
    std::string_view line = rest_.substr(0, nl);
    if (nl == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(nl + 1);
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (utf8::trim(line).empty()) continue;
    // Decided for each line by itself, and a single tab is enough: "a,b\tc" gives "a,b" and "c".
    if (line.find('\t') != std::string_view::npos) return tab_cells(line);
    return csv_cells(line);
  }
  return std::nullopt;
}

std::vector<std::vector<std::string>> sheet_rows(std::string_view data) {
  std::vector<std::vector<std::string>> rows;
  SheetRows reader(data);
  while (auto row = reader.next()) rows.push_back(std::move(*row));
  return rows;
}

bool is_number_cell(std::string_view text) {
  // The words inf, infinity and nan also read as numbers to a float parser,
  // but a number cell cannot hold them (the package would be refused), and
  // "Nan" in a column of names is a name: they stay text.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "-" fail.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  // Anything left over makes the cell text: the scan of "1,200" stops at the comma, that of "12
  // kg" at the space.
  return i == text.size();
}

std::vector<std::string> final_sheet_names(const std::vector<SheetSpec>& sheets) {
  std::vector<std::string> names;
  std::vector<std::string> taken;  // lower-cased, as Excel compares them
  for (std::size_t n = 1; n <= sheets.size(); ++n) {
    std::string name = cleaned_name(utf8::trim(sheets[n - 1].name));
    if (name.empty()) name = "Sheet" + std::to_string(n);
    // Excel refuses a workbook with two sheets of one name.
    std::string unique = name;
    for (int copy = 2; std::find(taken.begin(), taken.end(), utf8::to_lower(unique)) != taken.end(); ++copy) {
      // The cut is made in `name`, not in the last attempt, so suffixes do not pile up. It leaves
      // room for the suffix: with " (2)", up to 27 characters of the name remain.
      const std::string suffix = " (" + std::to_string(copy) + ")";
      unique = std::string(utf8::take_chars(name, kMaxSheetName - suffix.size())) + suffix;
    }
    // Names made here are recorded too, so a later sheet cannot collide with them: "Sales",
    // "sales", "Sales (2)" become "Sales", "sales (2)", "Sales (2) (2)".
    taken.push_back(utf8::to_lower(unique));
    names.push_back(std::move(unique));
  }
  return names;
}

Result<std::vector<PackagePart>> xlsx_parts(const std::vector<SheetSpec>& sheets,
                                            const std::optional<ChartSpec>& chart) {
  if (sheets.empty()) return make_error("no sheets to write");
  const std::vector<std::string> names = final_sheet_names(sheets);
  std::vector<PreparedSheet> prepared;
  bool any_rows = false;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    prepared.push_back(PreparedSheet{names[i], sheet_rows(sheets[i].data), &sheets[i].formats});
    // One sheet with rows is enough. A blank sheet among others still gets its part, which keeps
    // the numbering unbroken.
    any_rows = any_rows || !prepared.back().rows.empty();
  }
  if (!any_rows) return make_error("no rows to write");
  // The content types, the first worksheet and the added parts all follow this one answer, since
  // they must agree. An Invalid kind, or a first sheet with no row below its header, means no
  // chart rather than an error.
  const bool drawn = chart.has_value() && chart->kind != ChartKind::Invalid && prepared.front().rows.size() >= 2;

  std::vector<PackagePart> parts;
  parts.push_back({"[Content_Types].xml", content_types(prepared.size(), drawn)});
  parts.push_back({"_rels/.rels", relationships_part({relationship("rId1", "officeDocument", "xl/workbook.xml")})});
  parts.push_back({"xl/_rels/workbook.xml.rels", workbook_rels(prepared.size())});
  parts.push_back({"xl/styles.xml", styles_xml()});
  parts.push_back({"xl/workbook.xml", workbook_xml(prepared)});
  for (std::size_t n = 1; n <= prepared.size(); ++n) {
    parts.push_back({"xl/worksheets/sheet" + std::to_string(n) + ".xml", worksheet_xml(prepared[n - 1], drawn && n == 1)});
  }
  if (drawn) {
    // Passes the final name, because the chart's formulas have to spell the sheet as the workbook
    // does.
    for (auto& part : chart_parts(prepared.front().name, prepared.front().rows.size(), *chart)) {
      parts.push_back(std::move(part));
    }
  }
  return parts;
}

Status write_xlsx(const std::filesystem::path& path, const std::vector<SheetSpec>& sheets,
                  const std::optional<ChartSpec>& chart) {
  // Input that cannot make a workbook is reported before anything is done with `path`.
  auto parts = xlsx_parts(sheets, chart);
  if (!parts) return std::move(parts).take_error();
  return write_zip_package(path, parts.value());
}

}  // namespace orvek::documents
