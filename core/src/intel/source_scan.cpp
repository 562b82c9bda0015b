#include "intel/source_scan.hpp"

#include <utf8proc.h>

#include "base/utf8.hpp"

namespace orvek::intel {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kSignatureChars = 160;

// Length of the character starting at `pos`, never past the end (ill-formed
// lead bytes count as one byte so the walk always moves on).
std::size_t char_len(std::string_view s, std::size_t pos) {
  auto b = static_cast<unsigned char>(s[pos]);
  std::size_t n = 1;
  if (b >= 0xF0 && b <= 0xF7) {
    n = 4;
  } else if (b >= 0xE0) {
    n = b <= 0xEF ? 3 : 1;
  } else if (b >= 0xC0) {
    n = 2;
  }
  return pos + n <= s.size() ? n : s.size() - pos;
}

std::string_view after(std::string_view s, std::size_t pos) {
  return pos >= s.size() ? std::string_view{} : s.substr(pos);
}

// Where a quoted literal ends: `from` is just behind its opening quote; the
// walk steps over escapes whole, so an escaped quote does not close it.
struct QuotedEnd {
  std::size_t end;  // just past the closing quote, or the text's end
  bool closed;
};

QuotedEnd skip_quoted(std::string_view s, std::size_t from, char quote) {
  const std::size_t n = s.size();
  std::size_t k = from;
  while (k < n) {
    if (s[k] == '\\') {
      k += 1;
      if (k < n) k += char_len(s, k);
    } else if (s[k] == quote) {
      return {k + 1, true};
    } else {
      k += char_len(s, k);
    }
  }
  return {n, false};
}

// Skips a '<...>' list (nested brackets counted) at the start of `text`;
// returns the text behind it, start-trimmed, or nullopt when it never closes.
std::optional<std::string_view> skip_generic_list(std::string_view text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      ++depth;
    } else if (text[i] == '>') {
      --depth;
      if (depth == 0) return utf8::trim_start(after(text, i + 1));
    }
  }
  return std::nullopt;
}

bool is_letter_at(std::string_view s, std::size_t pos, std::size_t* len) {
  *len = char_len(s, pos);
  auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
  utf8proc_int32_t cp = 0;
  if (utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                       static_cast<utf8proc_ssize_t>(*len), &cp) <= 0) {
    return false;
  }
  auto cat = utf8proc_category(cp);
  return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL ||
         cat == UTF8PROC_CATEGORY_LT || cat == UTF8PROC_CATEGORY_LM ||
         cat == UTF8PROC_CATEGORY_LO;
}

}  // namespace

void for_each_line(std::string_view text, const std::function<void(std::string_view)>& fn) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      fn(text.substr(start));
      return;
    }
    std::size_t end = nl;
    if (end > start && text[end - 1] == '\r') --end;
    fn(text.substr(start, end - start));
    start = nl + 1;
  }
}

std::optional<LeadingIdentifier> leading_identifier(std::string_view text) {
  text = utf8::trim_start(text);
  if (text.empty() || !is_identifier_start(text[0])) return std::nullopt;
  std::size_t end = 1;
  while (end < text.size() && is_identifier_char(text[end])) ++end;
  return LeadingIdentifier{text.substr(0, end), text.substr(end)};
}

std::optional<std::string_view> strip_keyword(std::string_view text, std::string_view keyword) {
  text = utf8::trim_start(text);
  if (!text.starts_with(keyword)) return std::nullopt;
  std::string_view rest = text.substr(keyword.size());
  if (!rest.empty() && is_identifier_char(rest[0])) return std::nullopt;
  return rest;
}

std::optional<std::size_t> find_word(std::string_view text, std::string_view word) {
  if (word.empty()) return std::nullopt;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t pos = text.find(word, from);
    if (pos == std::string_view::npos) return std::nullopt;
    std::size_t end = pos + word.size();
    bool before_ok = pos == 0 || !is_identifier_char(text[pos - 1]);
    bool after_ok = end >= text.size() || !is_identifier_char(text[end]);
    if (before_ok && after_ok) return pos;
    from = end;
  }
  return std::nullopt;
}

bool is_constant_name(std::string_view name) {
  bool upper = false;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      upper = true;
    } else if (!((c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
  }
  return upper;
}

std::string_view type_name_head(std::string_view text) {
  text = utf8::trim_start(text);
  std::size_t end = text.find_first_of(" \t(<{");
  if (end == std::string_view::npos) end = text.size();
  return utf8::trim_end(text.substr(0, end));
}

std::string signature_text(std::string_view line) {
  std::string_view trimmed = utf8::trim(line);
  std::size_t pos = 0;
  std::size_t chars = 0;
  while (pos < trimmed.size() && chars < kSignatureChars) {
    pos += char_len(trimmed, pos);
    ++chars;
  }
  if (pos >= trimmed.size()) return std::string(trimmed);
  std::string out(trimmed.substr(0, pos));
  out += "\u2026";
  return out;
}

Visibility strip_visibility(std::string_view line) {
  std::string_view text = utf8::trim_start(line);
  if (!text.starts_with("pub")) return {false, text};
  std::string_view rest = text.substr(3);
  if (rest.empty()) return {true, rest};
  if (rest[0] != ' ' && rest[0] != '\t' && rest[0] != '(') return {false, text};
  rest = utf8::trim_start(rest);
  if (!rest.empty() && rest[0] == '(') {
    std::size_t close = rest.find(')');
    if (close != std::string_view::npos) rest = utf8::trim_start(after(rest, close + 1));
  }
  return {true, rest};
}

std::string_view impl_target(std::string_view text) {
  text = utf8::trim_start(text);
  if (!text.empty() && text[0] == '<') {
    if (auto behind = skip_generic_list(text)) text = *behind;
  }
  if (auto pos = find_word(text, "for")) text = utf8::trim_start(after(text, *pos + 3));
  return type_name_head(text);
}

std::optional<std::string_view> class_member_head(std::string_view line) {
  static constexpr std::string_view kModifiers[] = {
      "public", "private",  "protected", "static",   "async",
      "readonly", "abstract", "override", "get", "set",
  };
  static constexpr std::string_view kNotMethods[] = {
      "if",    "do",    "for",    "new",    "else",     "while",
      "catch", "switch", "return", "function", "constructor",
  };
  std::string_view text = line;
  bool removed = true;
  while (removed) {
    removed = false;
    for (std::string_view modifier : kModifiers) {
      if (auto rest = strip_keyword(text, modifier)) {
        text = utf8::trim_start(*rest);
        removed = true;
      }
    }
  }
  while (!text.empty() && text[0] == '*') text.remove_prefix(1);
  auto ident = leading_identifier(text);
  if (!ident) return std::nullopt;
  for (std::string_view word : kNotMethods) {
    if (ident->identifier == word) return std::nullopt;
  }
  std::string_view rest = utf8::trim_start(ident->rest);
  if (!rest.empty() && rest[0] == '<') {
    auto behind = skip_generic_list(rest);
    if (!behind) return std::nullopt;
    rest = *behind;
  }
  if (rest.empty() || rest[0] != '(') return std::nullopt;
  return ident->identifier;
}

std::string strip_ziru_line(std::string_view line, ScanState& state, bool rust_rules,
                            bool template_strings) {
  using Mode = ScanState::Mode;
  std::string out;
  out.reserve(line.size());
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    char c = line[i];
    switch (state.mode) {
      case Mode::BlockComment:
        if (c == '*' && i + 1 < n && line[i + 1] == '/') {
          state.mode = Mode::Ziru;
          i += 2;
        } else {
          ++i;
        }
        continue;
      case Mode::InString: {
        // A string left open on an earlier line.
        const QuotedEnd lit = skip_quoted(line, i, state.quote);
        if (lit.closed) state.mode = Mode::Ziru;
        i = lit.end;
        continue;
      }
      case Mode::InRawString:
        if (c == '"') {
          std::size_t k = i + 1;
          while (k < n && line[k] == '#' && k - (i + 1) < state.raw_hashes) ++k;
          if (k - (i + 1) == state.raw_hashes) {
            state.mode = Mode::Ziru;
            i = k;
            continue;
          }
        }
        i += char_len(line, i);
        continue;
      case Mode::Ziru:
        break;
    }

    if (c == '/' && i + 1 < n && line[i + 1] == '*') {
      state.mode = Mode::BlockComment;
      i += 2;
      continue;
    }
    if (c == '/' && i + 1 < n && line[i + 1] == '/') break;

    if (rust_rules && (c == 'r' || c == 'b') && (i == 0 || !is_identifier_char(line[i - 1]))) {
      std::size_t j = i;
      if (line[j] == 'b') ++j;
      if (j < n && line[j] == 'r') {
        std::size_t k = j + 1;
        while (k < n && line[k] == '#') ++k;
        if (k < n && line[k] == '"') {
          out += ' ';
          state.mode = Mode::InRawString;
          state.raw_hashes = k - (j + 1);
          i = k + 1;
          continue;
        }
      }
    }

    bool opens_string = c == '"' || (!rust_rules && c == '\'') || (template_strings && c == '`');
    if (rust_rules && c == '\'') {
      std::size_t next = i + 1;
      bool char_literal = false;
      if (next < n) {
        if (line[next] == '\\') {
          char_literal = true;
        } else {
          std::size_t two = next + char_len(line, next);
          char_literal = two < n && line[two] == '\'';
        }
      }
      if (!char_literal) {  // a lifetime or loop label: drop the quote only
        ++i;
        continue;
      }
      out += ' ';
      i = skip_quoted(line, next, '\'').end;
      continue;
    }
    if (opens_string) {
      const QuotedEnd lit = skip_quoted(line, i + 1, c);
      out += ' ';
      if (!lit.closed) {
        state.mode = Mode::InString;
        state.quote = c;
      }
      i = lit.end;
      continue;
    }
    std::size_t len = char_len(line, i);
    out.append(line.substr(i, len));
    i += len;
  }
  return out;
}

void collect_identifiers(std::string_view text, std::set<std::string>& out) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (!is_identifier_start(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < n && is_identifier_char(text[i])) ++i;
    out.emplace(text.substr(start, i - start));
  }
}

std::vector<std::string> ziru_identifiers(std::string_view text, bool rust_rules,
                                          bool template_strings) {
  std::set<std::string> found;
  ScanState state;
  for_each_line(text, [&](std::string_view line) {
    collect_identifiers(strip_ziru_line(line, state, rust_rules, template_strings), found);
  });
  return {found.begin(), found.end()};
}

std::string strip_python_line(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    char c = line[i];
    if (c == '#') break;
    if (c == '"' || c == '\'') {
      out += ' ';
      i = skip_quoted(line, i + 1, c).end;
      continue;
    }
    std::size_t len = char_len(line, i);
    out.append(line.substr(i, len));
    i += len;
  }
  return out;
}

std::optional<std::string_view> open_triple_quote(std::string_view line) {
  for (std::string_view delimiter : {std::string_view("\"\"\""), std::string_view("'''")}) {
    std::size_t pos = line.find(delimiter);
    if (pos != std::string_view::npos &&
        after(line, pos + 3).find(delimiter) == std::string_view::npos) {
      return delimiter;
    }
  }
  return std::nullopt;
}

std::optional<std::string> first_quoted(std::string_view text) {
  std::size_t open = text.find_first_of("\"'`");
  if (open == std::string_view::npos) return std::nullopt;
  char quote = text[open];
  const QuotedEnd lit = skip_quoted(text, open + 1, quote);
  if (lit.closed) return std::string(text.substr(open + 1, lit.end - 1 - (open + 1)));
  // Never closed: up to the end less the text's last character.
  std::string_view contents = after(text, open + 1);
  if (!contents.empty()) contents = contents.substr(0, utf8::floor_boundary(contents, contents.size() - 1));
  return std::string(contents);
}

std::vector<std::string> parse_import_names(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    std::string_view item = utf8::trim(text.substr(start, end - start));
    start = end + 1;
    if (!item.empty() && item != "*") {
      if (auto as = find_word(item, "as")) item = utf8::trim(after(item, *as + 2));
      std::size_t sep = item.find_last_of(".:");
      if (sep != std::string_view::npos) item = after(item, sep + 1);
      item = utf8::trim(item);
      while (!item.empty() && item.front() == '*') item.remove_prefix(1);
      while (!item.empty() && item.back() == '*') item.remove_suffix(1);
      if (auto ident = leading_identifier(item)) names.emplace_back(ident->identifier);
    }
    if (comma == std::string_view::npos) break;
  }
  return names;
}

void parse_js_import(std::string_view statement, std::uint64_t line, std::vector<Import>& out) {
  static constexpr std::string_view kNotBindings[] = {"type", "from", "import", "export",
                                                     "default"};
  std::optional<std::size_t> from = find_word(statement, "from");
  std::optional<std::string> module;
  if (from) module = first_quoted(after(statement, *from + 4));
  if (!module) module = first_quoted(statement);
  if (!module || module->empty()) return;

  Import import;
  import.module = std::move(*module);
  import.line = line;

  std::size_t open = statement.find('{');
  if (open != std::string_view::npos) {
    std::size_t close = statement.find('}', open + 1);
    if (close != std::string_view::npos) {
      import.names = parse_import_names(statement.substr(open + 1, close - open - 1));
    }
  }

  std::string_view head = statement;
  if (open != std::string_view::npos) {
    head = statement.substr(0, open);
  } else if (from) {
    head = statement.substr(0, *from);
  }
  std::size_t pos = 0;
  std::size_t len = 0;
  while (pos < head.size() && is_letter_at(head, pos, &len)) pos += len;
  head = utf8::trim(after(head, pos));
  std::size_t start = 0;
  while (start <= head.size()) {
    std::size_t comma = head.find(',', start);
    std::size_t end = comma == std::string_view::npos ? head.size() : comma;
    std::string_view part = utf8::trim(head.substr(start, end - start));
    start = end + 1;
    if (auto as = find_word(part, "as")) {
      if (auto ident = leading_identifier(utf8::trim(after(part, *as + 2)))) {
        import.names.emplace_back(ident->identifier);
      }
    } else if (auto ident = leading_identifier(part)) {
      bool keyword = false;
      for (std::string_view word : kNotBindings) keyword = keyword || ident->identifier == word;
      if (!keyword) import.names.emplace_back(ident->identifier);
    }
    if (comma == std::string_view::npos) break;
  }
  out.push_back(std::move(import));
}

void parse_python_from_import(std::string_view text, std::uint64_t line,
                              std::vector<Import>& out) {
  auto rest = strip_keyword(text, "from");
  if (!rest) return;
  std::string_view body = utf8::trim_start(*rest);
  std::string_view module = body;
  std::string_view names;
  if (auto pos = find_word(body, "import")) {
    module = body.substr(0, *pos);
    names = after(body, *pos + 6);
  }
  module = utf8::trim(module);
  names = utf8::trim(names);
  while (!names.empty() && names.front() == '(') names.remove_prefix(1);
  while (!names.empty() && names.back() == ')') names.remove_suffix(1);
  out.push_back(Import{std::string(module), parse_import_names(names), line});
}

}  // namespace orvek::intel
