#pragma once
// The tools that write documents for the user: write_doc (Word or PDF),
// write_sheet (Excel, with an optional chart), write_deck (PowerPoint) and
// research_report (a cited report from the research notebook). Targets are
// confined to the project and are replaced in one step, beneath the root.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "documents/xlsx_writer.hpp"

namespace orvek::tools {

std::string write_doc_tool(const std::filesystem::path& root, const JsonValue& input, const std::atomic<bool>& cancel);
std::string write_sheet_tool(const std::filesystem::path& root, const JsonValue& input);
std::string write_deck_tool(const std::filesystem::path& root, const JsonValue& input);
std::string research_report_tool(const std::filesystem::path& root, const JsonValue& input,
                                 const std::atomic<bool>& cancel);

// write_sheet's arguments: `sheets` when it is an array, else the one sheet
// of `sheet`, `data` and `formats`.
std::vector<documents::SheetSpec> sheets_arg(const JsonValue& input);
// A `formats` value: one format per element of an array (non-text elements
// are General); anything else gives none.
std::vector<documents::CellFormat> format_list_arg(const JsonValue& value);
// The chart asked for: none without `chart` or with an unknown `type`; a
// `chart` that is not an object asks for a bar chart of column B.
std::optional<documents::ChartSpec> chart_arg(const JsonValue& input);

}  // namespace orvek::tools
