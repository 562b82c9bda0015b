/*
 * Takes a raw mail message apart and gives its text in UTF-8. Parsing splits a part into headers
 * and body without decoding; the body search then parses nested parts as it walks down the
 * multipart tree and decodes only the one it settles on. Decoding goes from transfer encoding to
 * bytes and from charset to text, in that order. Header values are kept raw and need a separate
 * decoding step before they are shown. Damaged input gives less text, not an error.
 */
#include "connectors/mime_message.hpp"

#include <algorithm>
#include <cctype>

#include "base/base64.hpp"
#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "connectors/html_text.hpp"

namespace orvek::connectors {

namespace {

// Deep enough for any real message (mixed > related > alternative), shallow
// enough that a message built to nest forever costs nothing.
constexpr int kMaxDepth = 16;
// Parts of one multipart body that are looked at; a real message has a few.
constexpr std::size_t kMaxParts = 1000;

std::string trim_copy(std::string_view text) { return std::string(utf8::trim(text)); }

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) utf8::append(out, c);
  return out;
}

// Bytes that form valid UTF-8 are taken as such whatever the label says. The charset counts only
// when they do not: a lone 0xE9 labelled iso-8859-1 becomes U+00E9, and under a label not listed
// here it goes through the lossy decoder.
std::string as_text(std::string bytes, std::string_view charset) {
  if (utf8::is_valid(bytes)) return bytes;
  const std::string cs = utf8::ascii_lower(charset);
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "windows-1252" || cs == "us-ascii") return latin1_to_utf8(bytes);
  return utf8::decode_lossy(bytes);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes to bytes, not characters: "=C3=A9" gives the two bytes of one letter, which as_text
// reads afterwards. An "=" not followed by two hex digits or a line break is kept as it stands.
// The underscore rule applies to header words only; in a body "_" is an ordinary character.
std::string quoted_printable(std::string_view text, bool underscore_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      // This steps over the line break, and the loop's own increment steps over the "=": three
      // characters for "=\r\n", two for "=\n".
      i += text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n' ? 2 : 1;  // soft line break
    } else if (c == '=' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else if (c == '_' && underscore_is_blank) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Characters outside the alphabet (line breaks, stray marks) are passed over.
std::string base64_bytes(std::string_view text) { return base64_decode(text, true).value_or(""); }

std::string decoded_body(const MimePart& part) {
  // Any other value, such as 7bit or 8bit, or a missing header leaves the body bytes as they are.
  const std::string encoding = utf8::ascii_lower(utf8::trim(part.header("content-transfer-encoding").value_or("")));
  std::string bytes;
  if (encoding == "base64") bytes = base64_bytes(part.body);
  else if (encoding == "quoted-printable") bytes = quoted_printable(part.body, false);
  else bytes = std::string(part.body);
  return as_text(std::move(bytes), mime_parameter(part.header("content-type").value_or(""), "charset"));
}

std::string media_type(const MimePart& part) {
  // A part without a Content-Type counts as plain text, the default in MIME. A value such as
  // "Text/HTML; charset=utf-8" comes out as "text/html".
  const std::string value = part.header("content-type").value_or("text/plain");
  return utf8::ascii_lower(utf8::trim(std::string_view(value).substr(0, value.find(';'))));
}

bool is_attachment(const MimePart& part) {
  const std::string disposition = utf8::ascii_lower(utf8::trim(part.header("content-disposition").value_or("")));
  return disposition.starts_with("attachment");
}

struct Readable {
  std::optional<MimePart> plain;
  std::optional<MimePart> html;
};

// Searches depth first. The first plain text part ends the whole search, while the first HTML part
// is only kept in reserve as the search goes on. An attachment mark is ignored at depth 0, so a
// message marked that way as a whole is still read.
void find_readable(const MimePart& part, int depth, Readable& found) {
  if (found.plain) return;
  if (depth > 0 && is_attachment(part)) return;
  const std::string type = media_type(part);
  if (type.starts_with("multipart/")) {
    if (depth >= kMaxDepth) return;
    const std::string boundary = mime_parameter(part.header("content-type").value_or(""), "boundary");
    if (boundary.empty()) return;
    for (const std::string_view body : multipart_bodies(part.body, boundary)) {
      find_readable(parse_mime_part(body), depth + 1, found);
      if (found.plain) return;
    }
  } else if (type == "text/plain") {
    found.plain = part;
  } else if (type == "text/html" && !found.html) {
    found.html = part;
  }
}

}  // namespace

std::optional<std::string> MimePart::header(std::string_view name) const {
  // The comparison is exact and parse_mime_part stores names in lower case, so callers must ask in
  // lower case. When a header occurs twice, the first one is given.
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return std::nullopt;
}

MimePart parse_mime_part(std::string_view raw) {
  MimePart part;
  std::size_t split = raw.find("\r\n\r\n");
  std::size_t skip = 4;
  // Mail may have CR LF or bare LF line ends, and a body may mix them, so the blank line that
  // comes first wins. The skip is the length of the break that was found.
  if (const std::size_t lf = raw.find("\n\n"); lf != std::string_view::npos && (split == std::string_view::npos || lf < split)) {
    split = lf;
    skip = 2;
  }
  // A part whose first line is already empty has no header at all.
  if (raw.starts_with("\r\n")) split = 0, skip = 2;
  else if (raw.starts_with("\n")) split = 0, skip = 1;
  // Without a blank line the whole text is read as headers and the body stays empty.
  const std::string_view head = split == std::string_view::npos ? raw : raw.substr(0, split);
  part.body = split == std::string_view::npos ? std::string_view() : raw.substr(split + skip);
  for (std::string_view line : split_lines(head)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if ((line.front() == ' ' || line.front() == '\t')) {
      // A line that starts with a blank continues the header before it, joined by one blank:
      // "Subject: a" followed by " b" gives "a b". With no header yet it is dropped.
      if (!part.headers.empty()) part.headers.back().second += " " + trim_copy(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    part.headers.emplace_back(utf8::ascii_lower(utf8::trim(line.substr(0, colon))), trim_copy(line.substr(colon + 1)));
  }
  return part;
}

std::string mime_parameter(std::string_view header_value, std::string_view name) {
  // The lower-case copy is used only for finding the name. The value is cut from the original at
  // the same position, because a boundary is case-sensitive.
  const std::string lower = utf8::ascii_lower(header_value);
  const std::string key = utf8::ascii_lower(name) + "=";
  std::size_t at = 0;
  while ((at = lower.find(key, at)) != std::string::npos) {
    // The name must start a parameter. In "x-charset=a; charset=b" the first match follows a "-"
    // and is passed over, and the second, after a blank, gives "b".
    if (at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t') break;
    ++at;
  }
  if (at == std::string::npos || at + key.size() > header_value.size()) return {};
  std::string_view value = header_value.substr(at + key.size());
  // A quoted value runs to the next quote, so a ";" inside it stays part of the value.
  if (!value.empty() && value.front() == '"') {
    value.remove_prefix(1);
    return std::string(value.substr(0, value.find('"')));
  }
  return trim_copy(value.substr(0, value.find(';')));
}

// Reads the body line by line and gives views into it, which hold only as long as the body does.
// Text before the first boundary is skipped because no part is open yet, and text after the
// closing one is not looked at. For boundary "b", the body "--b\r\nA\r\n--b--" gives the one part
// "A".
std::vector<std::string_view> multipart_bodies(std::string_view body, std::string_view boundary) {
  std::vector<std::string_view> parts;
  if (boundary.empty()) return parts;
  const std::string marker = "--" + std::string(boundary);
  std::optional<std::size_t> open;  // where the part being read began
  std::size_t pos = 0;
  while (pos < body.size() && parts.size() < kMaxParts) {
    const std::size_t newline = body.find('\n', pos);
    const std::size_t line_end = newline == std::string_view::npos ? body.size() : newline;
    std::string_view line = body.substr(pos, line_end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(marker)) {
      std::string_view rest = line.substr(marker.size());
      const bool closing = rest.starts_with("--");
      if (closing) rest.remove_prefix(2);
      // Only blanks may follow the marker. With nested boundaries "b" and "b2", the line "--b2"
      // also starts with the marker of "b" but must not end its part.
      if (utf8::trim(rest).empty()) {
        if (open) {
          // The line break before a boundary line belongs to the boundary.
          std::size_t end = pos;
          // The comparisons with the part's start keep an empty part from ending before it begins.
          if (end > *open && body[end - 1] == '\n') --end;
          if (end > *open && body[end - 1] == '\r') --end;
          parts.push_back(body.substr(*open, end - *open));
          open.reset();
        }
        if (closing) return parts;
        open = newline == std::string_view::npos ? body.size() : newline + 1;
      }
    }
    if (newline == std::string_view::npos) break;
    pos = newline + 1;
  }
  // A part left open runs to the end, unless nothing follows its boundary.
  if (open && *open < body.size() && parts.size() < kMaxParts) parts.push_back(body.substr(*open));
  return parts;
}

// Plain text is preferred and HTML is converted only when there is none. A message with neither,
// such as one holding just an attached file, gives none.
std::optional<std::string> mime_body_text(const MimePart& message) {
  Readable found;
  find_readable(message, 0, found);
  if (found.plain) return decoded_body(*found.plain);
  if (found.html) return html_to_text(decoded_body(*found.html));
  return std::nullopt;
}

std::string decode_header_words(std::string_view value) {
  std::string out;
  std::size_t i = 0;
  bool last_was_word = false;
  std::string pending_space;
  while (i < value.size()) {
    if (value.substr(i, 2) == "=?") {
      const std::size_t q1 = value.find('?', i + 2);
      const std::size_t q2 = q1 == std::string_view::npos ? q1 : value.find('?', q1 + 1);
      // The search starts after the second "?" so that data beginning with "=" is not taken for
      // the end: in "=?UTF-8?Q?=C3=A9?=" the characters "?=" already occur at that mark.
      const std::size_t end = q2 == std::string_view::npos ? q2 : value.find("?=", q2 + 1);
      // The distance of 2 allows exactly one mode letter between the marks. Anything else falls
      // through and is copied as ordinary text.
      if (end != std::string_view::npos && q2 == q1 + 2) {
        const std::string charset(value.substr(i + 2, q1 - i - 2));
        const char mode = static_cast<char>(std::toupper(static_cast<unsigned char>(value[q1 + 1])));
        const std::string_view data = value.substr(q2 + 1, end - q2 - 1);
        std::string bytes;
        bool ok = true;
        if (mode == 'B') bytes = base64_bytes(data);
        else if (mode == 'Q') bytes = quoted_printable(data, true);
        else ok = false;
        if (ok) {
          // Blanks between two encoded words are not part of the text.
          if (!last_was_word) out += pending_space;
          pending_space.clear();
          // A charset may carry a language after a "*", as in "UTF-8*en"; only the part before it
          // names the charset.
          out += as_text(std::move(bytes), charset.substr(0, charset.find('*')));
          last_was_word = true;
          i = end + 2;
          continue;
        }
      }
    }
    const char c = value[i++];
    if (c == ' ' || c == '\t') {
      pending_space += c;
      continue;
    }
    out += pending_space;
    pending_space.clear();
    out += c;
    last_was_word = false;
  }
  out += pending_space;
  // Plain stretches are copied byte by byte, so a header with raw 8-bit text may not be valid
  // UTF-8 until this last step.
  return utf8::is_valid(out) ? out : utf8::decode_lossy(out);
}

}  // namespace orvek::connectors
