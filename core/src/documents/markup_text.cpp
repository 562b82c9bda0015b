/*
 * Reduces stored markup to readable text by scanning strings, without a real parser. For XML,
 * xml_to_text works in a fixed order: paragraph ends and breaks become characters, the remaining
 * tags are dropped, references are decoded, and blank lines are squeezed last. RTF takes a
 * separate single pass that follows control words and brace depth. part_number stands apart and
 * only reads the number out of a part's name.
 */
#include "documents/markup_text.hpp"

#include <array>
#include <utility>

#include "base/utf8.hpp"

namespace orvek::documents {

namespace {

// Searching resumes after each match in the source text, so inserted text is never searched again.
// `from` must not be empty, or pos would stop advancing.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, pos)) {
    out.append(text, pos, at - pos);
    out.append(to);
    pos = at + from.size();
  }
  out.append(text, pos);
  text = std::move(out);
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string xml_to_text(std::string_view xml) {
  std::string text(xml);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kStructural = {{
      {"</w:p>", "\n"},
      {"</a:p>", "\n"},
      {"<w:tab/>", "\t"},
      {"<w:br/>", "\n"},
      {"</text:p>", "\n"},
      {"</text:h>", "\n"},
  }};
  // Has to run before the tags are stripped, because these tags are the only trace of where a line
  // ends.
  for (const auto& [from, to] : kStructural) replace_all(text, from, to);

  std::string untagged;
  untagged.reserve(text.size());
  bool in_tag = false;
  for (const char c : text) {
    if (in_tag) {
      if (c == '>') in_tag = false;
    } else if (c == '<') {
      in_tag = true;
    } else if (c != '>') {
      untagged.push_back(c);
    }
  }
  // Decoding waits until the tags are gone; otherwise a literal "&lt;b&gt;" in the text would turn
  // into a tag and be lost.
  const std::string decoded = decode_xml_entities(untagged);

  std::string joined;
  joined.reserve(decoded.size());
  bool previous_blank = false;
  std::size_t pos = 0;
  while (pos <= decoded.size()) {
    std::size_t end = decoded.find('\n', pos);
    const bool last = end == std::string::npos;
    if (last) end = decoded.size();
    std::string_view line(decoded.data() + pos, end - pos);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool blank = utf8::trim(line).empty();
    // Only the first blank line of a run is kept: "a", three line feeds and "b" come out with two
    // line feeds between them.
    if (!(blank && previous_blank)) {
      joined.append(blank ? std::string_view() : utf8::trim_end(line));
      joined.push_back('\n');
    }
    previous_blank = blank;
    if (last) break;
    pos = end + 1;
  }
  return std::string(utf8::trim(joined));
}

std::string decode_xml_entities(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 6> kReferences = {{
      {"&lt;", '<'},
      {"&gt;", '>'},
      {"&quot;", '"'},
      {"&apos;", '\''},
      {"&#39;", '\''},
      {"&amp;", '&'},
  }};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      bool decoded = false;
      for (const auto& [reference, c] : kReferences) {
        if (text.substr(i, reference.size()) == reference) {
          out.push_back(c);
          // Skipping the whole reference keeps the character it produced from being decoded a
          // second time.
          i += reference.size();
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

std::string rtf_to_text(std::string_view rtf) {
  std::string out;
  // Goes below zero when there are more closing than opening braces; plain text is skipped while
  // it is negative.
  long depth = 0;
  std::size_t i = 0;
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      ++depth;
      ++i;
    } else if (c == '}') {
      --depth;
      ++i;
    } else if (c == '\\') {
      std::size_t end = i + 1;
      while (end < rtf.size() && (is_ascii_alnum(rtf[end]) || rtf[end] == '-')) ++end;
      // The word without its backslash, digits and minus sign included, so "\fs24 Hi" gives "fs24"
      // and leaves "Hi".
      const std::string_view word = rtf.substr(i + 1, end - i - 1);
      if (word.size() >= 3 && word.substr(0, 3) == "par") out.push_back('\n');
      // A space ends the word and goes with it; anything else is read again.
      i = (end < rtf.size() && rtf[end] == ' ') ? end + 1 : end;
    } else if (depth >= 0) {
      out.push_back(c);
      ++i;
    } else {
      while (i < rtf.size() && rtf[i] != '\\' && rtf[i] != '{' && rtf[i] != '}') ++i;
    }
  }
  return std::string(utf8::trim(out));
}

std::uint32_t part_number(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  while (name.size() >= 4 && name.substr(name.size() - 4) == ".xml") name.remove_suffix(4);
  std::size_t digit = 0;
  while (digit < name.size() && !(name[digit] >= '0' && name[digit] <= '9')) ++digit;
  // No digit at all means no number.
  if (digit == name.size()) return kNoPartNumber;
  std::uint64_t value = 0;
  for (std::size_t i = digit; i < name.size(); ++i) {
    const char c = name[i];
    // Digits must run to the end of the name: "slide12" gives 12, but "slide1a" gives
    // kNoPartNumber.
    if (c < '0' || c > '9') return kNoPartNumber;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value stays far from overflowing however long the
    // name is.
    if (value > 0xFFFFFFFFull) return kNoPartNumber;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace orvek::documents
