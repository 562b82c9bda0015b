#pragma once
// What the Office writers share: the escaping of user text, the XML
// declaration every part starts with, and the namespaces and relationship
// types of the Open XML packages.
#include <initializer_list>
#include <string>
#include <string_view>

namespace orvek::documents {

// `&`, `<`, `>` and `"` as entities (the apostrophe stays). Characters that
// XML 1.0 cannot carry at all (controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF) are dropped, since a single one would make
// the whole part unreadable to every office program.
std::string office_xml_escape(std::string_view text);

inline constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

inline constexpr std::string_view kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kPackageRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kOfficeRelsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kSheetNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kSlideNs = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view kSheetDrawingNs =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
// The word processor's own namespace for its compatibility settings.
inline constexpr std::string_view kWordCompatUri = "http://schemas.microsoft.com/office/word";

// `<Relationship Id="{id}" Type="{office relationships namespace}/{type}" Target="{target}"/>`
std::string relationship(std::string_view id, std::string_view type, std::string_view target);

// A relationships part without line breaks: the declaration,
// `<Relationships xmlns="{package relationships namespace}">`, the items, the closing tag.
std::string relationships_part(std::initializer_list<std::string> items);

// `<Override PartName="{part}" ContentType="{type}"/>`
std::string content_override(std::string_view part, std::string_view type);

// The two defaults every package's content types start with.
inline constexpr std::string_view kDefaultContentTypes =
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)";

}  // namespace orvek::documents
