#pragma once
// Plain text out of the markup that documents are stored in: the XML of an
// Office or OpenDocument part, and RTF. Pure functions; they never fail.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvek::documents {

// What `part_number` gives for a name without a usable number, so that such
// names sort after every numbered one.
inline constexpr std::uint32_t kNoPartNumber = 4294967295u;

// One line per paragraph (Word, DrawingML and OpenDocument paragraph ends),
// Word tabs and plain breaks kept, every tag dropped, the six XML references
// decoded, runs of blank lines cut to one, line ends trimmed, and the whole
// trimmed.
std::string xml_to_text(std::string_view xml);

// Decodes &lt; &gt; &quot; &apos; &#39; and &amp;, each once (so "&amp;lt;"
// becomes "&lt;"); every other reference stays as written.
std::string decode_xml_entities(std::string_view text);

// The text of an RTF file: paragraph words become line feeds, other control
// words and braces vanish, everything else comes through as written.
std::string rtf_to_text(std::string_view rtf);

// The number at the end of a part's file name ("slide12.xml" gives 12; a path
// with either slash works); kNoPartNumber when there is none or it does not
// fit in 32 bits.
std::uint32_t part_number(std::string_view name);

}  // namespace orvek::documents
