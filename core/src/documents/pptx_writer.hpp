#pragma once
// PowerPoint decks from a Markdown outline: every heading starts a slide,
// other lines become bullets (nesting from the indentation) and "> " lines
// the slide's speaker notes. The package is minimal: one master, one blank
// layout, one theme, and per slide plain text boxes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "documents/package_writer.hpp"

namespace orvek::documents {

struct SlideSpec {
  std::string title;  // trimmed; empty for a slide opened without a heading
  std::vector<std::pair<std::uint8_t, std::string>> bullets;  // level 0-4, trimmed non-empty text
  std::string notes;  // speaker notes, the notes lines joined by single spaces
};

// Never fails; an outline without content lines gives no slides.
std::vector<SlideSpec> parse_slide_outline(std::string_view outline);

// A slide's text run as office_xml_escape writes it (and drops what XML
// cannot carry), on one line: line breaks are dropped too.
std::string slide_xml_escape(std::string_view text);

// The package's parts, or "there is nothing to put on a slide".
Result<std::vector<PackagePart>> pptx_parts(const std::vector<SlideSpec>& slides);

Status write_pptx(const std::filesystem::path& path, const std::vector<SlideSpec>& slides);

}  // namespace orvek::documents
