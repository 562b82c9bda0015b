#pragma once
// Word documents from Markdown: a small fixed subset read line by line
// (three heading levels, quotes, bullet and numbered items, pipe tables,
// rules, bold, italic and inline code) into a minimal WordprocessingML
// package of six parts with its own heading and quote styles.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "documents/package_writer.hpp"

namespace orvek::documents {

// The six parts, "[Content_Types].xml" first.
std::vector<PackagePart> docx_parts(std::string_view markdown);

// The package written over `path`.
Status write_docx(const std::filesystem::path& path, std::string_view markdown);

// The text of "word/document.xml".
std::string markdown_to_document_xml(std::string_view markdown);

// `<w:p>`, the style and indent properties when there are any, the runs of
// `text`, `</w:p>`. `style` is a paragraph style id such as "Heading1".
std::string word_paragraph(std::string_view text, std::optional<std::string_view> style, bool indent);

// The runs of one line, with bold, code and italic spans; at least one run.
std::string word_runs(std::string_view text);

// One run; the properties element only when `properties` is not empty.
std::string word_run(std::string_view text, std::string_view properties);

// The non-empty text between an opening `delimiter` at the start of `text`
// and the next one, when the next one does not follow at once.
std::optional<std::string_view> delimited_span(std::string_view text, std::string_view delimiter);

}  // namespace orvek::documents
