/*
 * Turns HTML into plain text in three passes: html_to_text drops tags, scripts and styles,
 * decode_entities resolves the common entities, and squeeze tidies each line. Tags go first, so an
 * escaped "&lt;b&gt;" survives as the visible text "<b>".
 */
#include "connectors/html_text.hpp"

#include <utility>

#include "base/lines.hpp"
#include "base/utf8.hpp"

namespace orvek::connectors {

namespace {

// One line with every run of white space as one blank, trimmed.
std::string squeeze(std::string_view line) {
  std::string out;
  bool gap = false;
  const std::string text = utf8::decode_lossy(line);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const char32_t cp = utf8::decode_at(text, i, &len);
    if (utf8::is_white_space(cp)) {
      gap = true;
    } else {
      // A gap is written only once a visible character follows, which trims both ends without a
      // further step.
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(text, i, len);
    }
    i += len;
  }
  return out;
}

std::string decode_entities(std::string_view text) {
  // The text is read once and output is not read again, so "&amp;lt;" gives "&lt;" and not "<".
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&nbsp;", ' '}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool matched = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out += c;
          i += entity.size();
          matched = true;
          break;
        }
      }
    }
    if (!matched) out += text[i++];
  }
  return out;
}

}  // namespace

std::string html_to_text(std::string_view html) {
  std::string stripped;
  bool in_tag = false, in_script = false;
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<' && !in_tag) {
      // Eight bytes are just enough for "</script", the longest of the four prefixes.
      const std::string ahead = utf8::ascii_lower(html.substr(i, 8));
      if (ahead.starts_with("<script") || ahead.starts_with("<style")) in_script = true;
      if (ahead.starts_with("</script") || ahead.starts_with("</style")) in_script = false;
    }
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
      // The blank keeps words on both sides of a tag apart: "one<br>two" becomes "one two".
      if (!in_script) stripped += ' ';
    } else if (!in_tag && !in_script) {
      stripped += c;
    }
  }
  const std::string decoded = decode_entities(stripped);
  std::string out;
  bool previous_empty = false;
  for (const std::string_view line : split_lines(decoded)) {
    const std::string squeezed = squeeze(line);
    if (!squeezed.empty()) {
      out += squeezed + "\n";
      previous_empty = false;
    } else if (!previous_empty) {
      // A run of empty lines shrinks to a single one, so paragraphs stay separate.
      out += "\n";
      previous_empty = true;
    }
  }
  return std::string(utf8::trim(out));
}

}  // namespace orvek::connectors
