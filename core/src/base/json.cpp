#include "base/json.hpp"

#include <optional>
#include <set>

#include "base/utf8.hpp"

namespace orvek::inline base::json {
namespace {

using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

// Builds the value through the library's own DOM builder while checking the
// things the library lets through: repeated keys and runaway nesting.
class StrictSax {
 public:
  StrictSax(Json& root, std::size_t max_depth, bool reject_duplicates)
      : dom_(root, false), max_depth_(max_depth), reject_duplicates_(reject_duplicates) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }

  bool start_object(std::size_t n) {
    if (!enter()) return false;
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(Json::string_t& k) {
    if (reject_duplicates_ && !keys_.back().insert(k).second) {
      error_ = "duplicate field `" + k + "`";
      return false;
    }
    return dom_.key(k);
  }
  bool end_object() {
    keys_.pop_back();
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    if (!enter()) return false;
    keys_.emplace_back();  // keeps keys_ aligned with nesting; arrays never use it
    return dom_.start_array(n);
  }
  bool end_array() {
    keys_.pop_back();
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = parse_error_text(ex);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ > max_depth_) {
      error_ = "recursion limit exceeded";
      return false;
    }
    return true;
  }

  DomParser dom_;
  std::vector<std::set<std::string, std::less<>>> keys_;
  std::size_t depth_ = 0;
  std::size_t max_depth_;
  bool reject_duplicates_;
  std::string error_;
};


// A string value past this many bytes of text is decoded ahead of the
// JSON reader (which grows its buffer a byte at a time into fresh blocks):
// into a string of its final size, at the speed of a copy.
constexpr std::size_t kLongStringBytes = 4096;

// A long string value decoded ahead: the `ordinal`-th string value of the
// text (keys not counted).
struct LongString {
  std::size_t ordinal = 0;
  std::string value;
};


// The text between a string's quotes, decoded as the JSON reader does;
// false where the reader would refuse it.
bool decode_string_text(std::string_view raw, std::string& out) {
  if (!utf8::is_valid(raw)) return false;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t plain = i;
    while (plain < raw.size() && raw[plain] != '\\' && static_cast<unsigned char>(raw[plain]) >= 0x20) ++plain;
    out.append(raw.substr(i, plain - i));
    i = plain;
    if (i == raw.size()) break;
    if (raw[i] != '\\' || i + 1 >= raw.size()) return false;  // a control character, or a cut escape
    const char e = raw[i + 1];
    i += 2;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        const auto unit = hex4(raw, i);
        if (!unit) return false;
        i += 4;
        char32_t cp = *unit;
        if (*unit >= 0xDC00 && *unit <= 0xDFFF) return false;  // a low half alone
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
          // A high half must be followed by its low half.
          if (raw.substr(i, 2) != "\\u") return false;
          const auto low = hex4(raw, i + 2);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
          i += 6;
          cp = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
        }
        utf8::append(out, cp);
        break;
      }
      default: return false;
    }
  }
  return true;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text with every long string value written as "" and those values
// decoded in `decoded`, in their order. None when there is none, or where
// one would be refused: the reader then reads the text as it is and says why.
// Only what is between a string's quotes changes, so the reader finds the
// same tokens in both.
std::optional<std::string> split_long_strings(std::string_view text, std::vector<LongString>& decoded) {
  if (text.size() < kLongStringBytes) return std::nullopt;
  std::string rest;
  std::size_t copied = 0, ordinal = 0;
  for (std::size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at)) {
    // The closing quote: the first one not escaped. (find_first_of looks
    // each byte up in the set apart, which costs several times this.)
    std::size_t end = at + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    if (end >= text.size()) return std::nullopt;  // not closed
    std::size_t after = end + 1;
    while (after < text.size() && is_json_space(text[after])) ++after;
    const bool is_key = after < text.size() && text[after] == ':';
    if (!is_key) {
      if (end - at - 1 >= kLongStringBytes) {
        LongString value{ordinal, {}};
        if (!decode_string_text(text.substr(at + 1, end - at - 1), value.value)) return std::nullopt;
        rest.append(text.substr(copied, at - copied));
        rest.append("\"\"");
        copied = end + 1;
        decoded.push_back(std::move(value));
      }
      ++ordinal;
    }
    at = end + 1;
  }
  if (decoded.empty()) return std::nullopt;
  rest.append(text.substr(copied));
  return rest;
}

// Builds a value tree from the reader's events. `Derived` says how a string
// becomes a value (`take_string`) and how a member joins an object
// (`add_member`); strings are moved out of the reader rather than copied: a
// tool call's arguments may carry a whole file in one string.
template <class Value, class Derived>
class TreeSax {
 public:
  TreeSax(Value& root, std::size_t max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() { return add(Value(nullptr)); }
  bool boolean(bool v) { return add(Value(v)); }
  bool number_integer(typename Value::number_integer_t v) { return add(Value(v)); }
  bool number_unsigned(typename Value::number_unsigned_t v) { return add(Value(v)); }
  bool number_float(typename Value::number_float_t v, const typename Value::string_t&) { return add(Value(v)); }
  bool string(typename Value::string_t& v) { return add(Value(static_cast<Derived&>(*this).take_string(v))); }
  bool binary(typename Value::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Value::object()); }
  bool key(typename Value::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = parse_error_text(ex);
    return false;
  }

  const std::string& error() const { return error_; }

 protected:
  std::string key_;  // the last key seen, for the member that follows

 private:
  // Where a new value goes: the root, the end of the open array, or a member
  // of the open object under the last key seen.
  Value* place(Value&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    return static_cast<Derived&>(*this).add_member(parent, std::move(v));
  }
  bool add(Value&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Value&& container) {
    if (stack_.size() >= max_depth_) {
      error_ = "recursion limit exceeded";
      return false;
    }
    // A parent's storage never moves while a child is open: siblings are
    // only added after the child closes (a map's members never move).
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Value& root_;
  std::size_t max_depth_;
  std::vector<Value*> stack_;
  std::string error_;
};

// Builds the value like the library's own DOM builder, except that an object
// keeps every member it is given, repeated keys included, in document order.
class KeepAllSax : public TreeSax<Json, KeepAllSax> {
 public:
  using TreeSax::TreeSax;

  Json::string_t take_string(Json::string_t& v) { return std::move(v); }
  Json* add_member(Json& parent, Json&& v) {
    auto& members = static_cast<Json::object_t::Container&>(parent.get_ref<Json::object_t&>());
    members.emplace_back(std::move(key_), std::move(v));
    return &members.back().second;
  }
};

// Builds a free-form value, a repeated key's last value winning.
class ValueSax : public TreeSax<JsonValue, ValueSax> {
 public:
  // `decoded` holds the values of long strings read ahead (see split_long_strings).
  ValueSax(JsonValue& root, std::size_t max_depth, std::vector<LongString>* decoded)
      : TreeSax(root, max_depth), decoded_(decoded) {}

  JsonValue::string_t take_string(JsonValue::string_t& v) {
    if (decoded_ && next_ < decoded_->size() && (*decoded_)[next_].ordinal == strings_) {
      v = std::move((*decoded_)[next_].value);
      ++next_;
    }
    ++strings_;
    return std::move(v);
  }
  JsonValue* add_member(JsonValue& parent, JsonValue&& v) {
    JsonValue& member = parent[key_];
    member = std::move(v);
    return &member;
  }

 private:
  std::vector<LongString>* decoded_;
  std::size_t next_ = 0;     // the next of `decoded_` to hand out
  std::size_t strings_ = 0;  // string values seen so far
};

std::string format_float(double v) {
  Json j = v;
  return j.dump();
}

}  // namespace

namespace {
// The one strict parse: no byte-order mark, nothing after the value, and
// whatever the builder `Sax` refuses besides.
template <class Sax, class Root = Json, class... SaxArgs>
Result<Root> parse_with(std::string_view text, SaxArgs... args) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
    return make_error("expected value at line 1 column 1 (byte-order mark)");
  Root root;
  Sax sax(root, args...);
  bool ok = false;
  try {
    ok = Root::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
  if (!ok) return make_error(sax.error().empty() ? "invalid JSON" : sax.error());
  return root;
}

Result<Json> parse_checked(std::string_view text, std::size_t max_depth, bool reject_duplicates) {
  return parse_with<StrictSax>(text, max_depth, reject_duplicates);
}
}  // namespace

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

std::string parse_error_text(const nlohmann::detail::exception& ex) {
  std::string what = ex.what();
  if (const auto close = what.find("] "); what.rfind("[json.exception", 0) == 0 && close != std::string::npos)
    what.erase(0, close + 2);
  return what;
}

Result<Json> parse_strict(std::string_view text, std::size_t max_depth) {
  return parse_checked(text, max_depth, true);
}

Result<Json> parse_keeping_duplicates(std::string_view text, std::size_t max_depth) {
  return parse_with<KeepAllSax>(text, max_depth);
}

Result<JsonValue> parse_value(std::string_view text, std::size_t max_depth) {
  std::vector<LongString> decoded;
  if (const auto rest = split_long_strings(text, decoded)) {
    if (auto value = parse_with<ValueSax, JsonValue>(*rest, max_depth, &decoded)) return value;
  }
  // Read as it is: also what says why a text that was split is refused.
  return parse_with<ValueSax, JsonValue>(text, max_depth, static_cast<std::vector<LongString>*>(nullptr));
}

namespace {
template <class To, class From>
To convert(const From& v) {
  switch (v.type()) {
    case From::value_t::object: {
      To out = To::object();
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = convert<To>(it.value());
      return out;
    }
    case From::value_t::array: {
      To out = To::array();
      for (const auto& e : v) out.push_back(convert<To>(e));
      return out;
    }
    case From::value_t::string: return To(v.template get<std::string>());
    case From::value_t::boolean: return To(v.template get<bool>());
    case From::value_t::number_integer: return To(v.template get<std::int64_t>());
    case From::value_t::number_unsigned: return To(v.template get<std::uint64_t>());
    case From::value_t::number_float: return To(v.template get<double>());
    case From::value_t::null:
    default: return To(nullptr);
  }
}
}  // namespace

JsonValue to_value(const Json& ordered) { return convert<JsonValue>(ordered); }
Json to_ordered(const JsonValue& value) { return convert<Json>(value); }

std::string pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string compact(const JsonValue& value) {
  return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + compact(v);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Error invalid_type(const Json& value, std::string_view expected) {
  return make_error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Result<std::string> as_string(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<bool> as_bool(const Json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

Result<std::int64_t> as_i64(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX))
      return make_error("invalid value: integer `" + std::to_string(u) + "`, expected i64");
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return invalid_type(v, "i64");
}

Result<std::uint64_t> as_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < 0) return make_error("invalid value: integer `" + std::to_string(i) + "`, expected u64");
    return static_cast<std::uint64_t>(i);
  }
  return invalid_type(v, "u64");
}

Result<std::uint32_t> as_u32(const Json& v) {
  if (!v.is_number_integer()) return invalid_type(v, "u32");
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= UINT32_MAX)
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  const std::string shown = v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>())
                                                   : std::to_string(v.get<std::int64_t>());
  return make_error("invalid value: integer `" + shown + "`, expected u32");
}

Result<double> as_f64(const Json& v) {
  if (!v.is_number()) return invalid_type(v, "f64");
  return v.get<double>();
}

Result<std::vector<std::string>> as_string_list(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto s = as_string(item);
    if (!s) return std::move(s).take_error();
    out.push_back(std::move(s).value());
  }
  return out;
}

Result<Record> Record::open(const Json& value, std::string expected, std::initializer_list<std::string_view> fields) {
  if (value.is_object()) return Record(&value, std::move(expected), fields, false);
  if (value.is_array()) {
    if (value.size() > fields.size())
      return make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    return Record(&value, std::move(expected), fields, true);
  }
  return invalid_type(value, expected);
}

std::ptrdiff_t Record::index_of(std::string_view field) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i] == field) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

const Json* Record::find(std::string_view field) const {
  if (!positional_) {
    auto it = value_->find(field);
    return it == value_->end() ? nullptr : &*it;
  }
  const auto i = index_of(field);
  if (i < 0 || static_cast<std::size_t>(i) >= value_->size()) return nullptr;
  return &(*value_)[static_cast<std::size_t>(i)];
}

Result<const Json*> Record::require(std::string_view field) const {
  if (const Json* v = find(field)) return v;
  if (positional_) {
    const std::size_t n = fields_.size();
    return make_error("invalid length " + std::to_string(value_->size()) + ", expected " + expected_ + " with " +
                      std::to_string(n) + (n == 1 ? " element" : " elements"));
  }
  return make_error("missing field `" + std::string(field) + "`");
}

namespace {
template <class T, class F>
Result<T> read_required(const Record& r, std::string_view field, F reader) {
  auto v = r.require(field);
  if (!v) return std::move(v).take_error();
  return reader(**v);
}
template <class T, class F>
Result<T> read_optional(const Record& r, std::string_view field, T fallback, F reader) {
  const Json* v = r.find(field);
  if (!v) return fallback;
  return reader(*v);
}
}  // namespace

Result<std::string> Record::string(std::string_view f) const { return read_required<std::string>(*this, f, as_string); }
Result<std::string> Record::string_or(std::string_view f, std::string fb) const {
  return read_optional<std::string>(*this, f, std::move(fb), as_string);
}
Result<bool> Record::boolean(std::string_view f) const { return read_required<bool>(*this, f, as_bool); }
Result<bool> Record::boolean_or(std::string_view f, bool fb) const { return read_optional<bool>(*this, f, fb, as_bool); }
Result<std::int64_t> Record::i64(std::string_view f) const { return read_required<std::int64_t>(*this, f, as_i64); }
Result<std::uint64_t> Record::u64(std::string_view f) const { return read_required<std::uint64_t>(*this, f, as_u64); }
Result<std::uint64_t> Record::u64_or(std::string_view f, std::uint64_t fb) const {
  return read_optional<std::uint64_t>(*this, f, fb, as_u64);
}
Result<double> Record::f64(std::string_view f) const { return read_required<double>(*this, f, as_f64); }
Result<std::vector<std::string>> Record::string_list_or(std::string_view f) const {
  return read_optional<std::vector<std::string>>(*this, f, {}, as_string_list);
}

}  // namespace orvek::base::json
