/*
 * Prepares recipient, subject and body text for an outgoing message and takes a recipient list
 * apart. It is plain string work with no shared state. The order of calls matters for recipients:
 * recipient_problem turns down text with line breaks, split_recipients then cuts the list, and
 * recipient_address takes the bare address out of one piece.
 */
#include "connectors/mail_headers.hpp"

#include <algorithm>

#include "base/base64.hpp"
#include "base/utf8.hpp"

namespace orvek::connectors {

std::string one_line(std::string_view value) {
  std::string out(value);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return out;
}

std::string encoded_subject(std::string_view subject) {
  const std::string line = one_line(subject);
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass for
  // ASCII.
  const bool ascii = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? line : "=?UTF-8?B?" + base64_encode(line) + "?=";
}

std::string crlf_lines(std::string_view body) {
  std::string out;
  out.reserve(body.size() + body.size() / 32);
  for (std::size_t i = 0; i < body.size(); ++i) {
    // The CR of a CR LF is dropped because the LF after it brings its own, so "a\r\nb" is not
    // doubled. A CR without an LF is copied as it stands.
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    if (body[i] == '\n') out += '\r';
    out += body[i];
  }
  return out;
}

std::optional<std::string> recipient_problem(std::string_view to) {
  for (const char c : to) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r' || byte == '\n') return "the recipient must be on one line \u2014 separate addresses with commas";
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return "the recipient contains a control character";
  }
  return std::nullopt;
}

std::vector<std::string> split_recipients(std::string_view to) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false, bracketed = false;
  const auto flush = [&] {
    std::string item(utf8::trim(current));
    current.clear();
    if (!item.empty()) out.push_back(std::move(item));
  };
  for (std::size_t i = 0; i < to.size(); ++i) {
    const char c = to[i];
    // An escaped character is copied with its backslash, so \" inside a quoted name does not end
    // the quotes.
    if (quoted && c == '\\' && i + 1 < to.size()) {
      current += c;
      current += to[++i];
      continue;
    }
    if (c == '"' && !bracketed) quoted = !quoted;
    else if (c == '<' && !quoted) bracketed = true;
    else if (c == '>' && !quoted) bracketed = false;
    if ((c == ',' || c == ';') && !quoted && !bracketed) {
      flush();
      continue;
    }
    current += c;
  }
  flush();
  return out;
}

std::string recipient_address(std::string_view recipient) {
  std::string_view item = utf8::trim(recipient);
  if (const auto open = item.rfind('<'); open != std::string_view::npos) {
    const auto close = item.find('>', open);
    item = item.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
  }
  return one_line(utf8::trim(item));
}

}  // namespace orvek::connectors
