#pragma once
// Making text safe inside the XML, SVG and HTML documents we write: as
// character data (`xml_escape`) or inside a double-quoted attribute
// (`xml_attr_escape`, which also turns every double quote into "&quot;").
#include <string>
#include <string_view>

namespace orvek::inline base {

// "&" becomes "&amp;", "<" "&lt;" and ">" "&gt;"; nothing else changes, and
// entities already present are escaped again.
std::string xml_escape(std::string_view text);

// xml_escape, then every double quote becomes "&quot;". Apostrophes stay.
std::string xml_attr_escape(std::string_view text);

}  // namespace orvek::base
