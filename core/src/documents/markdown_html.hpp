#pragma once
// The HTML body of a Markdown report, for printing to PDF: fenced code,
// rules, six heading levels, flat bullet and numbered lists, pipe tables and
// paragraphs, and inside text only code and bold spans. Everything else
// (links, images, italics, quotes, HTML) stays visible as escaped text.
#include <string>
#include <string_view>

namespace orvek::documents {

// An HTML fragment; every block but an unclosed code block ends with a line feed.
std::string markdown_to_html(std::string_view markdown);

// The text escaped, with `code` and **bold** spans as elements (no nesting).
std::string render_inline_html(std::string_view text);

}  // namespace orvek::documents
