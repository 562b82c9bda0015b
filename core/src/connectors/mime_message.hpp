#pragma once
// Reading a mail message as the server hands it over: the header block, the
// body of each MIME part, the text a person would read. Messages come from
// anyone who can send mail, so every step stays inside the bytes it was
// given, however the message is cut or nested.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvek::connectors {

// One message or MIME part. The body is a view into the text it was parsed
// from, which must outlive it.
struct MimePart {
  std::vector<std::pair<std::string, std::string>> headers;  // names lower case, folded lines joined
  std::string_view body;
  // The first header of that (lower-case) name.
  std::optional<std::string> header(std::string_view name) const;
};

// Splits at the first empty line (CR LF or LF); a text without one is all
// header.
MimePart parse_mime_part(std::string_view raw);

// A parameter of a structured header value, such as boundary="x" or
// charset=utf-8; empty when absent.
std::string mime_parameter(std::string_view header_value, std::string_view name);

// The bodies of a multipart body between its "--boundary" lines, without the
// line break before each boundary line. Without a closing boundary the last
// part ends with the text (and is no part when nothing follows its boundary).
std::vector<std::string_view> multipart_bodies(std::string_view body, std::string_view boundary);

// The readable text of a message: the first plain-text part, else the first
// HTML part as text; attachments are skipped. None when there is neither.
std::optional<std::string> mime_body_text(const MimePart& message);

// RFC 2047 encoded words in a header value, decoded (B and Q, UTF-8 and
// Latin-1); anything else stays as written.
std::string decode_header_words(std::string_view value);

}  // namespace orvek::connectors
