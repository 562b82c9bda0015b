/*
 * Builds the small XML strings that Office packages are put together from. office_xml_escape
 * prepares text for use inside a part, while the other functions join fixed markup with their
 * arguments exactly as given. The strings made by relationship are meant to be the items of
 * relationships_part.
 */
#include "documents/office_xml.hpp"

#include "base/utf8.hpp"

namespace orvek::documents {

namespace {

bool allowed_in_xml(char32_t cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  return cp != 0xFFFE && cp != 0xFFFF;
}

}  // namespace

std::string office_xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
      }
      ++pos;
      continue;
    }
    // Starts at 1 and is then set by the decoder to the bytes read, so pos can step over a whole
    // character.
    std::size_t length = 1;
    const char32_t cp = utf8::decode_at(text, pos, &length);
    // Ill-formed bytes arrive as U+FFFD, which keeps the part valid UTF-8.
    if (allowed_in_xml(cp)) utf8::append(out, cp);
    pos += length;
  }
  return out;
}

// `type` is only the last segment, such as "styles"; the namespace and the slash are added here.
std::string relationship(std::string_view id, std::string_view type, std::string_view target) {
  std::string out = R"(<Relationship Id=")";
  out += id;
  out += R"(" Type=")";
  out += kOfficeRelsNs;
  out += '/';
  out += type;
  out += R"(" Target=")";
  out += target;
  out += R"("/>)";
  return out;
}

std::string relationships_part(std::initializer_list<std::string> items) {
  std::string out(kXmlDeclaration);
  out += "<Relationships xmlns=\"";
  out += kPackageRelsNs;
  out += "\">";
  for (const auto& item : items) out += item;
  out += "</Relationships>";
  return out;
}

// Part names in a content types list begin with "/", unlike zip entry names, and nothing here adds
// it.
std::string content_override(std::string_view part, std::string_view type) {
  std::string out = R"(<Override PartName=")";
  out += part;
  out += R"(" ContentType=")";
  out += type;
  out += R"("/>)";
  return out;
}

}  // namespace orvek::documents
