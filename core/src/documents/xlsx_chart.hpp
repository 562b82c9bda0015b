#pragma once
// The one chart a workbook can carry: a single-series bar, line or pie chart
// over the first sheet, categories from column A and values from one chosen
// column, row 2 to the last row, named by that column's header. The series
// refers to the cells by live formulas, so it follows later edits.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "documents/package_writer.hpp"

namespace orvek::documents {

enum class ChartKind : std::uint8_t { Bar = 0, Line = 1, Pie = 2, Invalid = 3 };

struct ChartSpec {
  std::string title;               // may be empty
  std::uint32_t value_column = 1;  // 0-based; 0 is column A
  ChartKind kind = ChartKind::Bar;
};

// "bar", "bars", "column"; "line", "lines", "trend"; "pie", "donut",
// "doughnut" (trimmed, ASCII case ignored); anything else is Invalid.
ChartKind parse_chart_kind(std::string_view name);

// The series' three formulas over the first sheet (`rows` counts the header).
struct ChartRefs {
  std::string name;      // 'Sales'!$B$1
  std::string category;  // 'Sales'!$A$2:$A$5
  std::string values;    // 'Sales'!$B$2:$B$5
};
ChartRefs chart_refs(std::string_view sheet_name, std::size_t rows, std::uint32_t value_column);

// What the workbook adds for the chart.
inline constexpr std::string_view kChartContentTypes =
    R"(<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>)"
    R"(<Override PartName="/xl/charts/chart1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawingml.chart+xml"/>)";
// The last child of the first sheet's worksheet element.
std::string chart_drawing_reference();
// The sheet's relationships, the drawing, its relationships and the chart.
std::vector<PackagePart> chart_parts(std::string_view sheet_name, std::size_t rows, const ChartSpec& chart);

// The text of "xl/charts/chart1.xml".
std::string chart_xml(std::string_view sheet_name, std::size_t rows, const ChartSpec& chart);

}  // namespace orvek::documents
