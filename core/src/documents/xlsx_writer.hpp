#pragma once
// Excel workbooks from CSV or TSV text: one or more sheets, each with a bold
// header row that stays frozen and filters the data below it; number cells,
// live formulas and inline strings; column widths from the longest text and
// optional per-column number formats; and an optional chart (xlsx_chart.hpp).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "documents/package_writer.hpp"
#include "documents/xlsx_chart.hpp"

namespace orvek::documents {

// A data column's display format.
enum class CellFormat : std::uint8_t { General = 0, Decimal = 1, Integer = 2, Percent = 3, Date = 4 };

// "money", "number", "decimal", "currency"; "int", "count", "whole",
// "integer"; "pct", "percent", "percentage"; "date" (trimmed, ASCII case
// ignored); anything else is General.
CellFormat parse_cell_format(std::string_view name);

// One sheet as asked for.
struct SheetSpec {
  std::string name;                 // may be empty
  std::string data;                 // CSV or TSV, one row per line
  std::vector<CellFormat> formats;  // per column from the left; may be short
};

// The column name of a 0-based index: 0 is A, 25 Z, 26 AA, 702 AAA.
std::string column_letters(std::uint64_t index);

// The rows of a sheet's data, one per call. Blank lines are skipped; a line
// with a tab is split at tabs only; others are read as CSV with double quotes.
class SheetRows {
 public:
  explicit SheetRows(std::string_view data) : rest_(data) {}
  // The next row's cells (at least one), or none at the end.
  std::optional<std::vector<std::string>> next();

 private:
  std::string_view rest_;
  bool done_ = false;
};

// Every row of `data`.
std::vector<std::vector<std::string>> sheet_rows(std::string_view data);

// Whether a cell's text is stored as a number: an optional sign, digits with
// an optional decimal point (at least one digit), an optional exponent.
bool is_number_cell(std::string_view text);

// The final names of the sheets, in order: trimmed, the characters Excel
// forbids removed, at most 31 characters; a name left empty becomes
// "Sheet<position>"; a name already taken (ignoring case) gets " (2)", " (3)", ...
std::vector<std::string> final_sheet_names(const std::vector<SheetSpec>& sheets);

// The package's parts, or "no sheets to write" / "no rows to write".
Result<std::vector<PackagePart>> xlsx_parts(const std::vector<SheetSpec>& sheets,
                                            const std::optional<ChartSpec>& chart);

Status write_xlsx(const std::filesystem::path& path, const std::vector<SheetSpec>& sheets,
                  const std::optional<ChartSpec>& chart);

}  // namespace orvek::documents
