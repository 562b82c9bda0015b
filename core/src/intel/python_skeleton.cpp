#include "intel/python_skeleton.hpp"

#include <cstdint>
#include <vector>

namespace orvek::intel {
namespace {

enum class LineKind : std::uint8_t { Def, Class, Decorator, Other };

// One logical line: physical lines joined by brackets, strings or a trailing
// backslash, as Python reads them.
struct LogicalLine {
  std::size_t line_start = 0;  // the physical line it begins on
  std::size_t code = 0;        // its first byte of code
  std::size_t end = 0;         // the '\n' that ends it, or the text's end
  std::uint32_t indent = 0;    // in the parser's columns (tab 8, form feed restarts)
  LineKind kind = LineKind::Other;
  bool compound_word = false;  // starts with a word that can head a block
  bool opens_block = false;    // its last code character is ':'
};

bool is_compound_word(std::string_view word) {
  static constexpr std::string_view kWords[] = {"if", "elif", "else", "for", "while", "try", "except",
                                                "finally", "with", "async", "match", "case"};
  for (std::string_view known : kWords) {
    if (word == known) return true;
  }
  return false;
}

bool is_word_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || u >= 0x80;
}

bool is_string_prefix(std::string_view word, bool& format) {
  if (word.size() > 2) return false;
  format = false;
  for (char c : word) {
    switch (c) {
      case 'f': case 'F': format = true; break;
      case 'r': case 'R': case 'b': case 'B': case 'u': case 'U': break;
      default: return false;
    }
  }
  return true;
}

class LineScanner {
 public:
  explicit LineScanner(std::string_view text) : t_(text) {}

  // False when the text holds something this scan does not vouch for.
  bool scan(std::vector<LogicalLine>& out) {
    if (t_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    while (pos_ < t_.size()) {
      LogicalLine line;
      line.line_start = pos_;
      while (pos_ < t_.size()) {
        const char c = t_[pos_];
        if (c == ' ') {
          ++line.indent;
        } else if (c == '\t') {
          line.indent += 8;
        } else if (c == '\f') {
          line.indent = 0;
        } else if (c != '\r') {
          break;
        }
        ++pos_;
      }
      if (pos_ >= t_.size()) break;
      const char first = t_[pos_];
      if (first == '\n') {
        ++pos_;
        continue;
      }
      if (first == '#') {
        skip_comment();
        continue;
      }
      if (first == '\\') return false;
      line.code = pos_;
      line.kind = classify();
      line.compound_word = is_compound_word(word_at(pos_));
      if (!scan_logical_line(line)) return false;
      out.push_back(line);
    }
    return true;
  }

 private:
  void skip_comment() {
    while (pos_ < t_.size() && t_[pos_] != '\n') ++pos_;
  }

  std::string_view word_at(std::size_t at) const {
    std::size_t end = at;
    while (end < t_.size() && is_word_byte(t_[end])) ++end;
    return t_.substr(at, end - at);
  }

  LineKind classify() const {
    if (t_[pos_] == '@') return LineKind::Decorator;
    std::string_view word = word_at(pos_);
    if (word == "def") return LineKind::Def;
    if (word == "class") return LineKind::Class;
    if (word == "async") {
      std::size_t at = pos_ + word.size();
      while (at < t_.size() && (t_[at] == ' ' || t_[at] == '\t')) ++at;
      if (word_at(at) == "def") return LineKind::Def;
    }
    return LineKind::Other;
  }

  bool scan_logical_line(LogicalLine& line) {
    int depth = 0;
    char last = 0;
    while (true) {
      if (pos_ >= t_.size()) {
        if (depth > 0) return false;
        line.end = t_.size();
        break;
      }
      const char c = t_[pos_];
      if (c == '\n') {
        if (depth == 0) {
          line.end = pos_++;
          break;
        }
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\f' || c == '\r') {
        ++pos_;
      } else if (c == '#') {
        skip_comment();
      } else if (c == '\\') {
        if (t_.substr(pos_, 2) == "\\\n") {
          pos_ += 2;
        } else if (t_.substr(pos_, 3) == "\\\r\n") {
          pos_ += 3;
        } else {
          return false;
        }
      } else if (c == '"' || c == '\'') {
        if (!scan_string(false)) return false;
        last = c;
      } else if (is_word_byte(c)) {
        std::string_view word = word_at(pos_);
        pos_ += word.size();
        bool format = false;
        if (pos_ < t_.size() && (t_[pos_] == '"' || t_[pos_] == '\'') && is_string_prefix(word, format)) {
          if (!scan_string(format)) return false;
        }
        last = 'a';
      } else if (c == '(' || c == '[' || c == '{') {
        ++depth;
        last = c;
        ++pos_;
      } else if (c == ')' || c == ']' || c == '}') {
        if (depth == 0) return false;
        --depth;
        last = c;
        ++pos_;
      } else if (c == '`' || c == '\0') {
        // Old backquote reprs and NUL bytes are read differently by the parser.
        return false;
      } else {
        last = c;
        ++pos_;
      }
    }
    line.opens_block = last == ':';
    return true;
  }

  // From the opening quote; leaves pos_ behind the closing one.
  bool scan_string(bool format) {
    const char quote = t_[pos_];
    const std::string_view triple = quote == '"' ? "\"\"\"" : "'''";
    const bool is_triple = t_.substr(pos_, 3) == triple;
    pos_ += is_triple ? 3 : 1;
    int braces = 0;
    while (pos_ < t_.size()) {
      const char c = t_[pos_];
      if (c == '\\') {
        pos_ += t_.substr(pos_, 3) == "\\\r\n" ? 3 : 2;
        continue;
      }
      if (c == '\n' && !is_triple) return false;
      if (c == quote && (!is_triple || t_.substr(pos_, 3) == triple)) {
        // A quote inside a replacement field: newer Pythons nest strings there,
        // which this scan does not follow.
        if (braces > 0) return false;
        pos_ += is_triple ? 3 : 1;
        return true;
      }
      if (format) {
        if (c == '{') {
          if (braces == 0 && t_.substr(pos_, 2) == "{{") {
            pos_ += 2;
            continue;
          }
          ++braces;
        } else if (c == '}' && braces > 0) {
          --braces;
        }
      }
      ++pos_;
    }
    return false;
  }

  std::string_view t_;
  std::size_t pos_ = 0;
};

// A run of whole lines the skeleton blanks: bytes [start, end) become blanks
// (line breaks stay), except the indentation before `code`, and a `0` at `code`.
struct Span {
  std::size_t start;  // where the first blanked line's indentation begins
  std::size_t code;
  std::size_t end;    // the line break ending the last blanked line, or the text's end
};

Span span_of(const std::vector<LogicalLine>& lines, std::size_t first, std::size_t last) {
  return {lines[first].line_start, lines[first].code, lines[last].end};
}

// The runs the skeleton blanks, in text order; nullopt when the text is not
// one whose skeleton can be vouched for.
std::optional<std::vector<Span>> skeleton_spans(std::string_view text) {
  for (std::size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) {
    if (at + 1 >= text.size() || text[at + 1] != '\n') return std::nullopt;
  }
  std::vector<LogicalLine> lines;
  if (!LineScanner(text).scan(lines)) return std::nullopt;

  std::vector<Span> spans;
  // Blocks end as the parser ends them: at the first line indented less than
  // the block's first line. Lines between two levels, or deeper than a level
  // without a header opening a block, the parser reads in ways of its own
  // (sometimes without complaint), so those texts are left to it whole.
  std::vector<std::uint32_t> levels{0};  // the module's and each open class body's
  std::size_t i = 0;
  while (i < lines.size()) {
    const LogicalLine& line = lines[i];
    while (line.indent < levels.back()) levels.pop_back();
    if (line.indent != levels.back()) return std::nullopt;
    // The parser reads a line break after anything but a block header's colon
    // as a blank (`x:` then an indented `int` is `x: int` to it).
    if (line.opens_block && line.kind == LineKind::Other && !line.compound_word) return std::nullopt;
    std::size_t block_end = i + 1;
    if (line.opens_block) {
      if (block_end >= lines.size() || lines[block_end].indent <= line.indent) return std::nullopt;
      const std::uint32_t body = lines[block_end].indent;
      while (block_end < lines.size() && lines[block_end].indent >= body) ++block_end;
    }
    switch (line.kind) {
      case LineKind::Decorator:
        if (line.opens_block) return std::nullopt;
        ++i;
        break;
      case LineKind::Def:
        if (line.opens_block) spans.push_back(span_of(lines, i + 1, block_end - 1));
        i = block_end;
        break;
      case LineKind::Class:
        if (line.opens_block) levels.push_back(lines[i + 1].indent);
        ++i;
        break;
      case LineKind::Other:
        spans.push_back(span_of(lines, i, block_end - 1));
        i = block_end;
        break;
    }
  }
  return spans;
}

}  // namespace

std::optional<std::string> python_skeleton(std::string_view text) {
  const std::optional<std::vector<Span>> spans = skeleton_spans(text);
  if (!spans) return std::nullopt;
  std::string out(text);
  for (const Span& span : *spans) {
    for (std::size_t at = span.code; at < span.end; ++at) {
      if (out[at] != '\n') out[at] = ' ';
    }
    out[span.code] = '0';
  }
  return out;
}

}  // namespace orvek::intel

namespace orvek::intel {

std::optional<CompactSkeleton> python_compact_skeleton(std::string_view text) {
  if (text.size() >= UINT32_MAX) return std::nullopt;
  const std::optional<std::vector<Span>> spans = skeleton_spans(text);
  if (!spans) return std::nullopt;
  CompactSkeleton out;
  out.text.reserve(text.size() / 4);
  // Built from the text and the spans in one pass, line by line: a line the
  // skeleton keeps is copied without its trailing blanks, a blanked run's
  // first line becomes its indentation and `0`, and rows left blank go.
  auto span = spans->begin();
  std::size_t start = 0;
  std::uint32_t line = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    while (span != spans->end() && span->end < start) ++span;
    const bool blanked = span != spans->end() && span->start <= end && start <= span->end;
    std::string_view row;
    if (!blanked) {
      row = text.substr(start, end - start);
      while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
      // A byte order mark keeps the first row whatever follows it, so the
      // columns of that row still match the text's.
      const bool keep = line == 0 && row.starts_with("\xEF\xBB\xBF");
      if (!keep && row.find_first_not_of(" \t\f\r") == std::string_view::npos) row = {};
      if (keep && row.empty()) row = text.substr(0, 3);
    } else if (span->code >= start && span->code <= end) {
      row = text.substr(start, span->code + 1 - start);  // the '0' is written below
    }
    if (!row.empty()) {
      out.lines.push_back(line);
      out.offsets.push_back(static_cast<std::uint32_t>(start));
      out.text.append(row.data(), row.size());
      if (blanked) out.text.back() = '0';
      if (nl != std::string_view::npos) out.text.push_back('\n');
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
    ++line;
  }
  return out;
}

}  // namespace orvek::intel
