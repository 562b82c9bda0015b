/*
 * Reads JSON step by step through two cursors with matching calls: TextCursor parses text as it
 * goes, ValueCursor walks a tree that is already parsed. A caller peeks at the kind, then reads a
 * value or opens a container and calls next_key or next_element until it returns false; that last
 * call also leaves the container. Open containers are kept as a stack of frames, so calls must
 * nest as the data does. Syntax errors in text are thrown as ReadFailure with the line and column
 * reached.
 */
#include "motion/json_cursor.hpp"

#include <charconv>
#include <cmath>

#include "motion/number_text.hpp"

namespace orvek::motion {

// Beyond this nesting a file is refused rather than risking the stack.
constexpr std::size_t kDepthLimit = 128;

// The negative flag tells which field holds an integer: i when set, u otherwise.
std::string describe_number(const Number& n) {
  if (n.integer) return "integer `" + (n.negative ? std::to_string(n.i) : std::to_string(n.u)) + "`";
  return "floating point `" + json_f64(n.d) + "`";
}

std::string describe(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::null: return "null";
    case JsonValue::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case JsonValue::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case JsonValue::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case JsonValue::value_t::number_float: return "floating point `" + json_f64(v.get<double>()) + "`";
    case JsonValue::value_t::string: return "string \"" + v.get<std::string>() + "\"";
    case JsonValue::value_t::array: return "sequence";
    case JsonValue::value_t::object: return "map";
    default: return "value";
  }
}

// ---- TextCursor ----

void TextCursor::fail(std::string message) const {
  // column_ counts the bytes taken on the line, so the position reported is that of the last byte
  // taken. This is why callers take an offending byte before failing.
  throw ReadFailure{message + " at line " + std::to_string(line_) + " column " + std::to_string(column_)};
}

// Moves pos_, line_ and column_ together; stepping over a byte in another way would put error
// positions out. Callers must have checked at_end() first.
char TextCursor::take() {
  const char c = text_[pos_++];
  if (c == '\n') {
    ++line_;
    column_ = 0;
  } else {
    ++column_;
  }
  return c;
}

void TextCursor::skip_ws() {
  while (!at_end()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    take();
  }
}

void TextCursor::expect(char c, const char* what) {
  skip_ws();
  if (at_end()) fail(std::string("EOF while parsing ") + what);
  if (take() != c) fail(std::string("expected `") + c + "`");
}

void TextCursor::enter() {
  // Counted from zero, 127 nested containers pass and the 128th fails. next_member gives the level
  // back at the closing bracket.
  if (++depth_ >= kDepthLimit) fail("recursion limit exceeded");
}

// Judges by the first byte after whitespace and leaves it in place, so a misspelt "nul" still
// counts as Null here and fails only when the value is read.
Kind TextCursor::peek() {
  skip_ws();
  if (at_end()) fail("EOF while parsing a value");
  const char c = text_[pos_];
  switch (c) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return Kind::Number;
      take();
      fail("expected value");
  }
}

// Consumes what it describes. For an array or object only the opening bracket is taken and no
// frame is pushed, so normal reading cannot go on from here; the result suits an error message.
std::string TextCursor::found() {
  switch (peek()) {
    case Kind::Null: null_value(); return "null";
    case Kind::Bool: return std::string("boolean `") + (bool_value() ? "true" : "false") + "`";
    case Kind::Number: return describe_number(number_value());
    case Kind::String: return "string \"" + string_value() + "\"";
    case Kind::Array: take(); return "sequence";
    case Kind::Object: take(); return "map";
  }
  return "value";
}

// peek() serves here to skip whitespace and catch the end; its kind is not tested, the letters
// below are.
void TextCursor::null_value() {
  peek();
  for (const char c : std::string_view("null")) {
    if (at_end()) fail("EOF while parsing a value");
    if (take() != c) fail("expected ident");
  }
}

bool TextCursor::bool_value() {
  peek();
  const bool value = text_[pos_] == 't';
  for (const char c : std::string_view(value ? "true" : "false")) {
    if (at_end()) fail("EOF while parsing a value");
    if (take() != c) fail("expected ident");
  }
  return value;
}

// Each digit shifts in four bits: "00e9" gives 0xE9.
unsigned TextCursor::hex4() {
  unsigned v = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_end()) fail("EOF while parsing a string");
    const char c = take();
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
    else fail("invalid escape");
  }
  return v;
}

namespace {
// Surrogate pairs must already be joined into one code point. U+00B7 takes the two-byte form: 0xC0
// | 2 and 0x80 | 0x37, that is C2 B7.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

std::string TextCursor::parse_string() {
  take();  // the opening quote
  std::string out;
  for (;;) {
    if (at_end()) fail("EOF while parsing a string");
    const char c = take();
    if (c == '"') return out;
    // Without the cast, bytes of multi-byte characters could be negative as plain char and be
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at_end()) fail("EOF while parsing a string");
    switch (take()) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned cp = hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            fail("lone leading surrogate in hex escape");
          }
          take();
          take();
          const unsigned low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: fail("invalid escape");
    }
  }
}

// The first byte is dropped as the opening quote without a check, so the caller must have seen
// Kind::String.
std::string TextCursor::string_value() {
  peek();
  return parse_string();
}

// Walks the JSON grammar byte by byte and only then converts the range with from_chars, which by
// itself would accept forms such as "012".
Number TextCursor::parse_number() {
  const std::size_t start = pos_;
  auto digit = [&] { return !at_end() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    take();
  }
  if (!digit()) {
    if (at_end()) fail("EOF while parsing a value");
    take();
    fail("invalid number");
  }
  if (text_[pos_] == '0') {
    take();
    if (digit()) {
      take();
      fail("invalid number");
    }
  } else {
    while (digit()) take();
  }
  bool integer = true;
  bool negative_exponent = false;
  if (!at_end() && text_[pos_] == '.') {
    integer = false;
    take();
    if (!digit()) {
      if (at_end()) fail("EOF while parsing a value");
      take();
      fail("invalid number");
    }
    while (digit()) take();
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integer = false;
    take();
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) negative_exponent = take() == '-';
    if (!digit()) {
      if (at_end()) fail("EOF while parsing a value");
      take();
      fail("invalid number");
    }
    while (digit()) take();
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  Number n;
  // An integer that does not fit its 64-bit type falls through to the double conversion:
  // 18446744073709551616 is kept as floating point.
  if (integer) {
    if (negative) {
      std::int64_t v = 0;
      if (std::from_chars(first, last, v).ec == std::errc{}) {
        n.integer = true;
        // Set by the sign alone, so "-0" is negative with i = 0; ValueCursor sets the flag only
        // for values below zero.
        n.negative = true;
        n.i = v;
        n.d = static_cast<double>(v);
        return n;
      }
    } else {
      std::uint64_t v = 0;
      if (std::from_chars(first, last, v).ec == std::errc{}) {
        n.integer = true;
        n.u = v;
        n.d = static_cast<double>(v);
        return n;
      }
    }
  }
  double d = 0;
  const auto r = std::from_chars(first, last, d);
  // from_chars reports too large and too small alike, so the exponent's sign decides: 1e400 fails,
  // -1e-400 becomes -0.0.
  if (r.ec == std::errc::result_out_of_range) {
    if (!negative_exponent) fail("number out of range");
    d = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc{} || !std::isfinite(d)) {
    fail("number out of range");
  }
  n.d = d;
  return n;
}

Number TextCursor::number_value() {
  peek();
  return parse_number();
}

JsonValue TextCursor::parse_any() {
  switch (peek()) {
    case Kind::Null: null_value(); return JsonValue(nullptr);
    case Kind::Bool: return JsonValue(bool_value());
    case Kind::String: return JsonValue(parse_string());
    case Kind::Number: {
      const Number n = parse_number();
      if (n.integer) return n.negative ? JsonValue(n.i) : JsonValue(n.u);
      return JsonValue(n.d);
    }
    case Kind::Array: {
      JsonValue out = JsonValue::array();
      begin_array();
      while (next_element()) out.push_back(parse_any());
      return out;
    }
    case Kind::Object: {
      JsonValue out = JsonValue::object();
      begin_object();
      // Local to each call, so a nested object cannot overwrite the key still waiting for its
      // value. When a key is repeated, the last value stays.
      std::string key;
      while (next_key(key)) out[key] = parse_any();
      return out;
    }
  }
  return JsonValue();
}

JsonValue TextCursor::any_value() { return parse_any(); }
// The value is parsed in full and dropped, so a syntax error or too deep nesting inside it still
// fails.
void TextCursor::skip() { (void)parse_any(); }

// Takes the bracket unchecked, so peek must have given Kind::Object. After each next_key that
// returns true, the caller must read or skip the value before asking again.
void TextCursor::begin_object() {
  peek();
  take();
  enter();
  frames_.push_back(Frame{});
}

// Steps past what separates two members of the open object or array: false
// at its closing bracket (the frame is then left), with the messages of a
// missing separator and of a trailing comma.
bool TextCursor::next_member(char close, const char* eof, const char* expected) {
  Frame& frame = frames_.back();
  skip_ws();
  if (at_end()) fail(eof);
  // Tested before the comma, so an empty container closes at once. In [1,2] the first call needs
  // no comma, the second takes it, and the third meets the bracket and pops the frame.
  if (text_[pos_] == close) {
    take();
    frames_.pop_back();
    --depth_;
    return false;
  }
  if (!frame.first) {
    if (take() != ',') fail(expected);
    skip_ws();
    if (at_end()) fail(eof);
    if (text_[pos_] == close) {
      take();
      fail("trailing comma");
    }
  }
  frame.first = false;
  return true;
}

bool TextCursor::next_key(std::string& key) {
  if (!next_member('}', "EOF while parsing an object", "expected `,` or `}`")) return false;
  // The index is valid: next_member returns true only with whitespace skipped and a byte left.
  if (text_[pos_] != '"') {
    take();
    fail("key must be a string");
  }
  key = parse_string();
  expect(':', "an object");
  return true;
}

void TextCursor::begin_array() {
  peek();
  take();
  enter();
  frames_.push_back(Frame{});
}

bool TextCursor::next_element() {
  return next_member(']', "EOF while parsing a list", "expected `,` or `]`");
}

// Takes the first byte of the surplus so that the error points at it.
void TextCursor::fail_too_long() {
  skip_ws();
  if (!at_end()) take();
  fail("trailing characters");
}

void TextCursor::end() {
  skip_ws();
  if (!at_end()) {
    take();
    fail("trailing characters");
  }
}

// ---- ValueCursor ----

Kind ValueCursor::peek() {
  // next_ is the value every read refers to. The default covers the signed, unsigned and floating
  // kinds, which number_value tells apart.
  switch (next_->type()) {
    case JsonValue::value_t::null: return Kind::Null;
    case JsonValue::value_t::boolean: return Kind::Bool;
    case JsonValue::value_t::string: return Kind::String;
    case JsonValue::value_t::array: return Kind::Array;
    case JsonValue::value_t::object: return Kind::Object;
    default: return Kind::Number;
  }
}

Number ValueCursor::number_value() {
  Number n;
  // Unsigned has to be asked first, because is_number_integer is also true for unsigned values and
  // the signed read would not hold the largest ones.
  if (next_->is_number_unsigned()) {
    n.integer = true;
    n.u = next_->get<std::uint64_t>();
    n.d = static_cast<double>(n.u);
  } else if (next_->is_number_integer()) {
    n.integer = true;
    n.i = next_->get<std::int64_t>();
    n.negative = n.i < 0;
    if (!n.negative) n.u = static_cast<std::uint64_t>(n.i);
    n.d = static_cast<double>(n.i);
  } else {
    n.d = next_->get<double>();
  }
  return n;
}

// The frame points into the tree instead of copying it, so the tree must stay alive and unchanged
// while it is being read.
void ValueCursor::begin_object() { frames_.push_back(Frame{next_, next_->begin(), 0}); }

bool ValueCursor::next_key(std::string& key) {
  Frame& frame = frames_.back();
  if (frame.it == frame.container->end()) {
    frames_.pop_back();
    return false;
  }
  key = frame.it.key();
  next_ = &frame.it.value();
  // Moves on before the caller reads the value, so a value left unread is passed over, where
  // TextCursor would need a skip().
  ++frame.it;
  return true;
}

void ValueCursor::begin_array() { frames_.push_back(Frame{next_, next_->begin(), 0}); }

bool ValueCursor::next_element() {
  Frame& frame = frames_.back();
  if (frame.index >= frame.container->size()) {
    frames_.pop_back();
    return false;
  }
  next_ = &(*frame.container)[frame.index++];
  return true;
}

// Reads the size from the innermost frame, so it must be called before next_element has returned
// false for that array.
void ValueCursor::fail_too_long() {
  fail("invalid length " + std::to_string(frames_.back().container->size()) +
       ", expected fewer elements in array");
}

}  // namespace orvek::motion
