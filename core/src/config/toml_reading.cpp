#include "config/toml_reading.hpp"

#include <algorithm>
#include <cstdio>

#include "base/utf8.hpp"

namespace orvek::config {

namespace {

// The TOML library of Debian 12 (toml++ 3.3.0) has two faults that reach
// code the compiler takes to be unreachable (an assertion, in a build that
// keeps them):
// - it asks whether a character outside ASCII is white space through a table
//   with holes (é, あ and many more fall in one), wherever it looks for white
//   space: everywhere but inside strings and comments. TOML allows such
//   characters only there (a quoted key is a string), so one anywhere else
//   is refused; the one place where a valid string makes the library look
//   (the first character after the white space a line-ending backslash
//   trims) is handed over as the escape that stands for the same character.
// - it takes for granted that a table header's name starts with a name's
//   character or a quote, that an array's item does not start with "}", and
//   that a date followed by a blank and a digit goes on with more of a time:
//   a header that does not ("[", "[#", "[[["), such an item and such a date
//   ("1979-05-27 0") are refused.
// The screen follows strings, comments, bare values and the brackets of
// values as the library reads them, so the two agree on every text up to
// the first fault the library reports (where it stops).
class Screen {
 public:
  explicit Screen(std::string_view text) : text_(text) {
    // A byte order mark may open the text; the library skips it.
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
  }

  struct Refusal {
    std::size_t at;
    std::string what;  // empty: a character outside ASCII
  };

  // The first place refused, if any.
  std::optional<Refusal> run() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (outside_ascii(c)) return Refusal{at_, {}};
      const bool header_may_start = line_start_ && open_.empty();
      if (c != ' ' && c != '\t' && c != '\r') line_start_ = c == '\n';
      // A bare value (a number, a date, true) is read on to a character
      // that ends it, quotes and brackets included.
      if (in_word_ && !ends_word(c)) {
        ++at_;
        continue;
      }
      if (in_word_ && date_then_one_digit()) return Refusal{at_ + 2, "expected a time after the date"};
      in_word_ = false;
      const char before = previous_;
      previous_ = c;
      if (c == '[' && header_may_start) {
        if (auto refused = header()) return refused;
      } else if (c == '#') {
        const std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end;
      } else if ((c == '"' || c == '\'') && (in_value_ || starts_key_part(before))) {
        if (auto refused = string(c)) return Refusal{*refused, {}};
      } else if (in_value_ && !ends_word(c) && c != '[' && c != '{') {
        in_word_ = true;
        word_start_ = at_;
        ++at_;
      } else if (c == '}' && !open_.empty() && open_.back() == '[') {
        return Refusal{at_, "expected a value or ']', saw '}'"};
      } else {
        follow_structure(c);
        ++at_;
      }
    }
    return std::nullopt;
  }

  // The text to parse: the original, or its copy with escapes put in.
  std::string_view text() {
    if (!rewritten_) return text_;
    if (copied_ < text_.size()) {
      rewritten_->append(text_.substr(copied_));
      copied_ = text_.size();
    }
    return *rewritten_;
  }

 private:
  static bool outside_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }
  static bool trimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool starts_name(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '"' || c == '\'';
  }
  bool starts_with(std::string_view quotes) const { return text_.substr(at_).starts_with(quotes); }
  static bool ends_word(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ']' || c == '}' ||
           c == ',' || c == '#';
  }
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // The word that ends at at_ looks like a date (ten characters, "-" fifth
  // and eighth, underscores not counted), and a blank, one digit and the
  // end of a word follow: the library reads on for a time there, and takes
  // for granted that it finds more than one character of it.
  bool date_then_one_digit() const {
    std::string word;
    for (char c : text_.substr(word_start_, at_ - word_start_)) {
      if (c != '_') word += c;
    }
    if (word.size() != 10 || !digit(word[0]) || word[4] != '-' || word[7] != '-') return false;
    return at_ + 2 < text_.size() && text_[at_] == ' ' && digit(text_[at_ + 1]) && ends_word(text_[at_ + 2]);
  }
  // Whether a quoted part of a key may start after `c`.
  static bool starts_key_part(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '.' || c == '[' || c == '{' || c == ',';
  }

  // Arrays and inline tables open and close, and keys or values are read.
  void follow_structure(char c) {
    switch (c) {
      case '[':
      case '{':
        open_.push_back(c);
        in_value_ = c == '[';
        return;
      case ']':
      case '}':
        if (!open_.empty()) open_.pop_back();
        in_value_ = true;
        return;
      case ',': in_value_ = open_.empty() || open_.back() == '['; return;
      case '=': in_value_ = true; return;
      case '\n':
        if (open_.empty()) in_value_ = false;
        return;
      default: return;
    }
  }

  // A string of any of the four kinds, starting at at_.
  std::optional<std::size_t> string(char quote) {
    if (quote == '"' && starts_with(R"(""")")) return multiline_basic();
    if (quote == '\'' && starts_with("'''")) {
      const std::size_t end = text_.find("'''", at_ + 3);
      at_ = end == std::string_view::npos ? text_.size() : close_multiline(end, '\'');
      return std::nullopt;
    }
    single_line(quote);
    return std::nullopt;
  }

  // "[" or "[[" that opens a line outside any value: a name must follow (or
  // the closing bracket, which the library reports itself).
  std::optional<Refusal> header() {
    ++at_;
    if (at_ < text_.size() && text_[at_] == '[') ++at_;
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    if (at_ < text_.size() && !starts_name(text_[at_]) && text_[at_] != ']') {
      if (outside_ascii(text_[at_])) return Refusal{at_, {}};
      return Refusal{at_, "expected a table name after '['"};
    }
    return std::nullopt;
  }

  // A single-line string ends at its quote or, unterminated, at the line's
  // end; only the basic one (") has escapes.
  void single_line(char quote) {
    for (++at_; at_ < text_.size() && text_[at_] != quote && text_[at_] != '\n'; ++at_) {
      if (quote == '"' && text_[at_] == '\\') ++at_;
    }
    if (at_ < text_.size() && text_[at_] == quote) ++at_;
  }

  // Past the closing quotes at `end`: up to two more quotes right before
  // them belong to the text.
  std::size_t close_multiline(std::size_t end, char quote) const {
    end += 3;
    for (int extra = 0; extra < 2 && end < text_.size() && text_[end] == quote; ++extra) ++end;
    return end;
  }

  std::optional<std::size_t> multiline_basic() {
    at_ += 3;
    while (at_ < text_.size()) {
      if (starts_with(R"(""")")) {
        at_ = close_multiline(at_, '"');
        return std::nullopt;
      }
      if (text_[at_++] != '\\' || at_ >= text_.size()) continue;
      // No escape goes on with a character outside ASCII.
      if (outside_ascii(text_[at_])) return at_;
      if (!trimmed(text_[at_])) {
        ++at_;  // the escaped character
        continue;
      }
      while (at_ < text_.size() && trimmed(text_[at_])) ++at_;
      if (at_ < text_.size() && outside_ascii(text_[at_]) && !put_escape()) return at_;
    }
    return std::nullopt;
  }

  // Puts in the \uXXXX or \UXXXXXXXX escape of the character at at_, and
  // steps past it; false when the bytes there are not UTF-8.
  bool put_escape() {
    std::size_t length = 0;
    const char32_t cp = utf8::decode_at(text_, at_, &length);
    if (cp == utf8::kReplacement && text_.substr(at_, length) != "\xEF\xBF\xBD") return false;
    if (!rewritten_) rewritten_.emplace();
    rewritten_->append(text_.substr(copied_, at_ - copied_));
    char escape[16];
    std::snprintf(escape, sizeof escape, cp <= 0xFFFF ? "\\u%04X" : "\\U%08X", static_cast<unsigned>(cp));
    rewritten_->append(escape);
    at_ += length;
    copied_ = at_;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string open_;        // the arrays ([) and inline tables ({) open, innermost last
  bool in_value_ = false;   // reading a value rather than a key
  bool in_word_ = false;    // inside a bare value
  std::size_t word_start_ = 0;
  bool line_start_ = true;  // only blanks since the last line break
  char previous_ = '\n';    // the last character outside strings and comments (the text opens a line)
  std::optional<std::string> rewritten_;
  std::size_t copied_ = 0;
};

// Where the offset stands as the library counts: lines from 1, columns in
// characters from 1.
void place_at(std::string_view text, std::size_t offset, TomlDocument& doc) {
  const std::string_view before = text.substr(0, offset);
  const std::size_t line_start = before.rfind('\n');
  doc.line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  doc.column = utf8::char_count(before.substr(line_start == std::string_view::npos ? 0 : line_start + 1)) + 1;
}

}  // namespace

std::string TomlDocument::error_with_place() const {
  if (line == 0) return error;
  return error + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

TomlDocument parse_toml_document(std::string_view original, std::string_view source) {
  TomlDocument doc;
  Screen screen(original);
  if (const auto refused = screen.run()) {
    if (!refused->what.empty()) {
      doc.error = refused->what;
    } else {
      std::size_t length = 0;
      (void)utf8::decode_at(original, refused->at, &length);
      doc.error = "unexpected character '" + utf8::decode_lossy(original.substr(refused->at, length)) +
                  "': outside strings, quoted keys and comments only ASCII characters are allowed";
    }
    place_at(original, refused->at, doc);
    return doc;
  }
  const std::string_view text = screen.text();
  auto failed = [&doc](const toml::parse_error& e) {
    doc.error = std::string(e.description());
    doc.line = e.source().begin.line;
    doc.column = e.source().begin.column;
  };
#if TOML_EXCEPTIONS
  try {
    doc.table = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    failed(e);
  }
#else
  toml::parse_result parsed = toml::parse(text, source);
  if (parsed) {
    doc.table = std::move(parsed).table();
  } else {
    failed(parsed.error());
  }
#endif
  return doc;
}

std::optional<TomlRecord> TomlRecord::of(const toml::node& node, std::initializer_list<std::string_view> names) {
  if (const toml::table* table = node.as_table()) return TomlRecord(table, nullptr, names);
  if (const toml::array* array = node.as_array()) return TomlRecord(nullptr, array, names);
  return std::nullopt;
}

const toml::node* TomlRecord::get(std::string_view name) const {
  if (table_) return table_->get(name);
  std::size_t i = 0;
  for (auto n : names_) {
    if (n == name) break;
    ++i;
  }
  return i < array_->size() ? array_->get(i) : nullptr;
}

const toml::key* TomlRecord::unknown_key() const {
  if (!table_) return nullptr;
  for (const auto& [key, value] : *table_) {
    bool known = false;
    for (auto n : names_) {
      if (n == key.str()) known = true;
    }
    if (!known) return &key;
  }
  return nullptr;
}

const toml::node* TomlRecord::value_of(const toml::key& key) const { return table_ ? table_->get(key.str()) : nullptr; }

}  // namespace orvek::config
