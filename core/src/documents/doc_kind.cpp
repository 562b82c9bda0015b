/*
 * Judges a document's kind purely from the spelling of its path: the extension is cut out and
 * lower-cased first, then compared with fixed lists, and whatever matches none of them is Unknown.
 */
#include "documents/doc_kind.hpp"

#include <array>
#include <string_view>

#include "base/utf8.hpp"

namespace orvek::documents {

std::optional<std::string> lower_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // A leading "." marks a hidden name, not an extension. "a.tar.GZ" gives "gz", while "name."
  // gives an empty string rather than none, which doc_kind_from_path then maps to Unknown.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (!utf8::is_valid(ext)) return std::nullopt;
  return utf8::ascii_lower(ext);
}

DocKind doc_kind_from_path(const std::filesystem::path& path) {
  const auto ext = lower_extension(path);
  if (!ext) return DocKind::Unknown;
  static constexpr std::array<std::string_view, 13> kText = {"md",  "txt",  "csv", "tsv", "xml",  "htm",     "log",
                                                             "yml", "rst", "json", "html", "yaml", "markdown"};
  for (const auto t : kText)
    if (*ext == t) return DocKind::Text;
  if (*ext == "docx" || *ext == "odt") return DocKind::Word;
  if (*ext == "xlsx" || *ext == "xlsm") return DocKind::Excel;
  if (*ext == "pptx" || *ext == "potx") return DocKind::PowerPoint;
  if (*ext == "pdf") return DocKind::Pdf;
  if (*ext == "rtf") return DocKind::Rtf;
  return DocKind::Unknown;
}

}  // namespace orvek::documents
