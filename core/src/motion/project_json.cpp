// Reading and writing the records of a video project. The readers are written
// once against a cursor (text or parsed value) so both sources give the same
// messages; only the text cursor adds line and column.
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "motion/json_cursor.hpp"
#include "motion/number_text.hpp"
#include "motion/pretty_writer.hpp"
#include "motion/project.hpp"

namespace orvek::motion {
namespace {

// Each table is indexed by the numeric value of its enum, for reading and for writing, so the
// entries must keep the order of the enumerators. Swapping two entries would still compile but
// change what saved files mean.
constexpr std::string_view kTypeTexts[] = {"sketch-explainer", "product-tutorial", "social-short",
                                           "presentation-video"};
constexpr std::string_view kFormatTexts[] = {"vertical", "horizontal", "square"};
// The position of a tag is also its row in kBackgroundFields, so both tables must change together
// with Background::Kind.
constexpr std::string_view kBackgroundTags[] = {"solid", "gradient", "image", "theme"};

// For kFormatTexts the result names vertical, horizontal and square, each in backquotes and parted
// by commas. N comes from the table, so a longer table needs no change here.
template <std::size_t N>
std::string one_of(const std::string_view (&values)[N]) {
  std::string out = "one of ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += ", ";
    out += "`" + std::string(values[i]) + "`";
  }
  return out;
}

// The noreturn mark relies on c.fail throwing. Callers rely on it too: after a failed kind check
// they go straight on to read the value as the kind they expected.
template <class C>
[[noreturn]] void type_error(C& c, std::string_view expected) {
  const std::string found = c.found();
  c.fail("invalid type: " + found + ", expected " + std::string(expected));
}

// Called before the value is read, so a repeated key is an error and the last one does not win.
// The flag is kept apart from the value because null counts as given: a narration of null followed
// by a second narration is still a duplicate.
template <class C>
void once(C& c, bool& seen, const std::string& key) {
  if (seen) c.fail("duplicate field `" + key + "`");
  seen = true;
}

// For objects this is called after the last key, since keys may come in any order.
template <class C>
[[noreturn]] void missing(C& c, std::string_view field) {
  c.fail("missing field `" + std::string(field) + "`");
}

template <class C>
[[noreturn]] void short_array(C& c, std::size_t index, std::string_view expected) {
  c.fail("invalid length " + std::to_string(index) + ", expected " + std::string(expected));
}

template <class C>
std::string read_str(C& c) {
  if (c.peek() != Kind::String) type_error(c, "a string");
  return c.string_value();
}

// The nearest f32; a value beyond the f32 range is refused, since the file
// would otherwise hold a number no reader accepts.
template <class C>
float read_f32(C& c) {
  if (c.peek() != Kind::Number) type_error(c, "f32");
  const Number n = c.number_value();
  // Integers need no range check, as even the largest 64-bit value, about 1.8e19, is far below
  // FLT_MAX. The sign decides whether i or u holds the number.
  if (n.integer) return n.negative ? static_cast<float>(n.i) : static_cast<float>(n.u);
  // Floats just below FLT_MAX are 2^104 apart, so a value less than 2^103 above it still rounds to
  // FLT_MAX, and from there on rounding would give infinity. So 3.4028235e38 passes, though it is
  // slightly above FLT_MAX, and 3.5e38 is refused.
  constexpr double kHalfUlpAboveMax = 10141204801825835211973625643008.0;  // 2^103
  const double limit = static_cast<double>(FLT_MAX) + kHalfUlpAboveMax;
  // Written as a negated less-than so that NaN, which compares false, is refused as well.
  if (!(std::fabs(n.d) < limit)) c.fail("invalid value: " + describe_number(n) + ", expected a finite f32");
  // Converting a double beyond FLT_MAX to float is undefined in C++, so values in the accepted
  // half step are clamped by hand.
  if (std::fabs(n.d) > static_cast<double>(FLT_MAX)) return n.d < 0 ? -FLT_MAX : FLT_MAX;
  return static_cast<float>(n.d);
}

template <class C>
std::uint32_t read_u32(C& c) {
  if (c.peek() != Kind::Number) type_error(c, "u32");
  const Number n = c.number_value();
  if (!n.integer) c.fail("invalid type: " + describe_number(n) + ", expected u32");
  // The sign is tested before u is looked at, because u is used only for numbers that are not
  // negative. 4294967295 passes; 4294967296 and -1 do not.
  if (n.negative || n.u > std::numeric_limits<std::uint32_t>::max()) {
    c.fail("invalid value: " + describe_number(n) + ", expected u32");
  }
  return static_cast<std::uint32_t>(n.u);
}

template <class C>
std::int32_t read_i32(C& c) {
  if (c.peek() != Kind::Number) type_error(c, "i32");
  const Number n = c.number_value();
  if (!n.integer) c.fail("invalid type: " + describe_number(n) + ", expected i32");
  // Each sign is compared in its own field, which avoids mixing signed and unsigned values.
  // -2147483648 fits and 2147483648 does not.
  const bool fits = n.negative ? n.i >= std::numeric_limits<std::int32_t>::min()
                               : n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  if (!fits) c.fail("invalid value: " + describe_number(n) + ", expected i32");
  return n.negative ? static_cast<std::int32_t>(n.i) : static_cast<std::int32_t>(n.u);
}

template <class C>
bool read_bool(C& c) {
  if (c.peek() != Kind::Bool) type_error(c, "a boolean");
  return c.bool_value();
}

// A unit enumeration: its text, or an object holding that text as its one key
// with null.
template <class C, std::size_t N>
std::size_t read_enum(C& c, const std::string_view (&values)[N], std::string_view name) {
  // Gives the position in values, which the callers cast to their enum. The match is exact, so
  // Square is not accepted for square. There is no return after the loop because c.fail throws.
  auto index_of = [&](const std::string& text) {
    for (std::size_t i = 0; i < N; ++i) {
      if (values[i] == text) return i;
    }
    c.fail("unknown variant `" + text + "`, expected " + one_of(values));
  };
  const Kind k = c.peek();
  if (k == Kind::String) return index_of(c.string_value());
  if (k != Kind::Object) type_error(c, "enum " + std::string(name));
  c.begin_object();
  std::string key;
  if (!c.next_key(key)) c.fail("invalid length 0, expected map with a single key");
  const std::size_t index = index_of(key);
  if (c.peek() != Kind::Null) type_error(c, "unit variant");
  c.null_value();
  // {"square": null} read against kFormatTexts gives index 2. A second key is refused here whether
  // or not its text is a known variant.
  if (c.next_key(key)) c.fail("invalid length 2, expected map with a single key");
  return index;
}

template <class C, class F>
auto read_list(C& c, F&& read_one) {
  if (c.peek() != Kind::Array) type_error(c, "a sequence");
  // The element type comes from the return type of read_one, which decltype does not call. An
  // empty array gives an empty list, while null is a type error.
  std::vector<decltype(read_one(c))> out;
  c.begin_array();
  while (c.next_element()) out.push_back(read_one(c));
  return out;
}

template <class C, class F>
auto read_optional(C& c, F&& read_one) -> std::optional<decltype(read_one(c))> {
  // The null has to be consumed before returning, or the cursor would still stand on it when the
  // caller asks for the next key or element.
  if (c.peek() == Kind::Null) {
    c.null_value();
    return std::nullopt;
  }
  return read_one(c);
}

// ---- elements ----

template <class C>
std::pair<float, float> read_pair(C& c, std::string_view first, std::string_view second, std::string_view name) {
  const std::string record = "struct " + std::string(name);
  // A point may be [10, 20] or {"x": 10, "y": 20}. The array form needs exactly two numbers in
  // this order; the object form takes its keys in any order and skips unknown ones.
  if (c.peek() == Kind::Array) {
    c.begin_array();
    if (!c.next_element()) short_array(c, 0, record + " with 2 elements");
    const float a = read_f32(c);
    if (!c.next_element()) short_array(c, 1, record + " with 2 elements");
    const float b = read_f32(c);
    if (c.next_element()) c.fail_too_long();
    return {a, b};
  }
  if (c.peek() != Kind::Object) type_error(c, record);
  c.begin_object();
  std::optional<float> a, b;
  bool seen_a = false, seen_b = false;
  std::string key;
  while (c.next_key(key)) {
    if (key == first) {
      once(c, seen_a, key);
      a = read_f32(c);
    } else if (key == second) {
      once(c, seen_b, key);
      b = read_f32(c);
    } else {
      c.skip();
    }
  }
  if (!a) missing(c, first);
  if (!b) missing(c, second);
  return {*a, *b};
}

// Only type is required; start and duration keep the defaults of Animation when absent. Other keys
// are kept in properties and written back by write_properties, so settings this code does not know
// survive a load and save. Such a key may be repeated, and the later value wins.
template <class C>
Animation read_animation(C& c) {
  if (c.peek() != Kind::Object) type_error(c, "struct Animation");
  Animation a;
  bool seen_type = false, seen_start = false, seen_duration = false;
  c.begin_object();
  std::string key;
  while (c.next_key(key)) {
    if (key == "type") {
      once(c, seen_type, key);
      a.type = read_str(c);
    } else if (key == "start") {
      once(c, seen_start, key);
      a.start = read_f32(c);
    } else if (key == "duration") {
      once(c, seen_duration, key);
      a.duration = read_f32(c);
    } else {
      a.properties[key] = c.any_value();
    }
  }
  if (!seen_type) missing(c, "type");
  return a;
}

// Unknown keys are kept in properties, as in read_animation. The keys id and type are required.
// Position, size and animation may be absent or null, but a layer that is given must be an
// integer, since it is not read through read_optional.
template <class C>
Element read_element(C& c) {
  if (c.peek() != Kind::Object) type_error(c, "struct Element");
  Element e;
  bool seen_id = false, seen_type = false, seen_position = false, seen_size = false, seen_animation = false,
       seen_layer = false;
  c.begin_object();
  std::string key;
  while (c.next_key(key)) {
    if (key == "id") {
      once(c, seen_id, key);
      e.id = read_str(c);
    } else if (key == "type") {
      once(c, seen_type, key);
      e.type = read_str(c);
    } else if (key == "position") {
      once(c, seen_position, key);
      e.position = read_optional(c, [](C& in) {
        const auto [x, y] = read_pair(in, "x", "y", "Point");
        return Point{x, y};
      });
    } else if (key == "size") {
      once(c, seen_size, key);
      e.size = read_optional(c, [](C& in) {
        const auto [w, h] = read_pair(in, "width", "height", "Size");
        return Size{w, h};
      });
    } else if (key == "animation") {
      once(c, seen_animation, key);
      e.animation = read_optional(c, [](C& in) { return read_animation(in); });
    } else if (key == "layer") {
      once(c, seen_layer, key);
      e.layer = read_i32(c);
    } else {
      e.properties[key] = c.any_value();
    }
  }
  if (!seen_id) missing(c, "id");
  if (!seen_type) missing(c, "type");
  return e;
}

// ---- background ----

struct BackgroundFields {
  // Names in array order; the position is what set_background_field takes as its field argument.
  // Required names come first, so required and count are both lengths measured from the start,
  // with required no larger than count.
  const char* names[3];
  std::size_t required;
  std::size_t count;
  // Completes the error message for an array that ends before its required fields.
  const char* record;
};

// Rows are picked by the numeric value of Background::Kind. A gradient needs from and to but may
// leave out angle. The theme row has a count of 0, so the loops over its fields do not run and its
// null names are not touched.
constexpr BackgroundFields kBackgroundFields[] = {
    {{"color", nullptr, nullptr}, 1, 1, "struct variant Background::Solid with 1 element"},
    {{"from", "to", "angle"}, 2, 3, "struct variant Background::Gradient with 3 elements"},
    {{"asset", nullptr, nullptr}, 1, 1, "struct variant Background::Image with 1 element"},
    {{nullptr, nullptr, nullptr}, 0, 0, ""},
};

template <class C>
Background::Kind read_tag(C& c) {
  if (c.peek() != Kind::String) type_error(c, "variant identifier");
  const std::string tag = c.string_value();
  for (std::size_t i = 0; i < 4; ++i) {
    if (kBackgroundTags[i] == tag) return static_cast<Background::Kind>(i);
  }
  c.fail("unknown variant `" + tag + "`, expected " + one_of(kBackgroundTags));
}

// The kind in b must be set before the call, as it decides what field means: 1 is the end colour
// of a gradient. Solid and Image have one field each and ignore the index.
template <class C>
void set_background_field(Background& b, std::size_t field, C& c) {
  switch (b.kind) {
    case Background::Kind::Solid: b.color = read_str(c); break;
    case Background::Kind::Gradient:
      if (field == 0) b.from = read_str(c);
      else if (field == 1) b.to = read_str(c);
      else b.angle = read_f32(c);
      break;
    case Background::Kind::Image: b.asset = read_str(c); break;
    case Background::Kind::Theme: break;
  }
}

template <class C>
Background read_background(C& c) {
  Background b;
  // Drops whatever colour a default Background holds, so a gradient, image or theme does not carry
  // one that the input did not give.
  b.color.clear();
  const Kind k = c.peek();
  if (k == Kind::Array) {
    c.begin_array();
    if (!c.next_element()) missing(c, "type");
    b.kind = read_tag(c);
    const BackgroundFields& fields = kBackgroundFields[static_cast<std::size_t>(b.kind)];
    // The tag is not counted in these positions. ["gradient", "#000", "#fff"] loads with the
    // default angle, while ["gradient", "#000"] runs out at i = 1, below the required 2, and fails
    // with invalid length 1.
    for (std::size_t i = 0; i < fields.count; ++i) {
      if (!c.next_element()) {
        if (i < fields.required) short_array(c, i, fields.record);
        return b;
      }
      set_background_field(b, i, c);
    }
    if (c.next_element()) {
      // The extra elements are passed over only to count them for the message. For ["solid",
      // "#000", 1, 2] the count is 1, so n starts at 2 for the first extra, ends at 3, and the
      // error says invalid length 3, expected 1 element in sequence.
      std::size_t n = fields.count + 1;
      c.skip();
      while (c.next_element()) {
        c.skip();
        ++n;
      }
      c.fail("invalid length " + std::to_string(n) + ", expected " + std::to_string(fields.count) +
             (fields.count == 1 ? " element in sequence" : " elements in sequence"));
    }
    return b;
  }
  if (k != Kind::Object) type_error(c, "internally tagged enum Background");
  // The key type may come last, and until it is known the rules for the other keys are not, so
  // those are held here in input order.
  std::optional<Background::Kind> tag;
  std::vector<std::pair<std::string, JsonValue>> others;
  c.begin_object();
  std::string key;
  while (c.next_key(key)) {
    if (key == "type") {
      if (tag) c.fail("duplicate field `type`");
      tag = read_tag(c);
    } else {
      others.emplace_back(key, c.any_value());
    }
  }
  if (!tag) missing(c, "type");
  b.kind = *tag;
  const BackgroundFields& fields = kBackgroundFields[static_cast<std::size_t>(b.kind)];
  bool seen[3] = {false, false, false};
  for (const auto& [name, value] : others) {
    // A name that does not belong to this kind matches nothing and is dropped unchecked. A solid
    // background with an angle of any JSON type still loads, and the angle is gone after the next
    // save.
    for (std::size_t i = 0; i < fields.count; ++i) {
      if (name != fields.names[i]) continue;
      once(c, seen[i], name);
      // The value was set aside while the tag was looked for; read it now with
      // the same rules, keeping the place of the text cursor in the message.
      try {
        ValueCursor vc(value);
        set_background_field(b, i, vc);
      } catch (const ReadFailure& f) {
        // The message from vc has no line or column; failing again through c lets a text cursor
        // add them. The whole object has been read by then, so the place is after the object and
        // not at the field.
        c.fail(f.message);
      }
    }
  }
  for (std::size_t i = 0; i < fields.required; ++i) {
    if (!seen[i]) missing(c, fields.names[i]);
  }
  return b;
}

// ---- scene and project ----

template <class C>
Scene read_scene(C& c) {
  Scene s;
  const Kind k = c.peek();
  if (k == Kind::Array) {
    constexpr std::string_view kRecord = "struct Scene with 7 elements";
    c.begin_array();
    if (!c.next_element()) short_array(c, 0, kRecord);
    s.id = read_str(c);
    if (!c.next_element()) short_array(c, 2, kRecord);
    s.name = read_str(c);
    if (!c.next_element()) short_array(c, 2, kRecord);
    s.duration = read_f32(c);
    // The array may stop after any element from here on, and the fields not reached keep their
    // defaults. The order of these reads is the array format itself, so a new field can only be
    // added at the end without changing what existing arrays mean.
    if (!c.next_element()) return s;
    s.narration = read_optional(c, [](C& in) { return read_str(in); });
    if (!c.next_element()) return s;
    s.audio = read_optional(c, [](C& in) { return read_str(in); });
    if (!c.next_element()) return s;
    s.background = read_background(c);
    if (!c.next_element()) return s;
    s.elements = read_list(c, [](C& in) { return read_element(in); });
    if (c.next_element()) c.fail_too_long();
    return s;
  }
  if (k != Kind::Object) type_error(c, "struct Scene");
  bool seen[7] = {};
  c.begin_object();
  std::string key;
  while (c.next_key(key)) {
    if (key == "id") {
      once(c, seen[0], key);
      s.id = read_str(c);
    } else if (key == "name") {
      once(c, seen[1], key);
      s.name = read_str(c);
    } else if (key == "duration") {
      once(c, seen[2], key);
      s.duration = read_f32(c);
    } else if (key == "narration") {
      once(c, seen[3], key);
      s.narration = read_optional(c, [](C& in) { return read_str(in); });
    } else if (key == "audio") {
      once(c, seen[4], key);
      s.audio = read_optional(c, [](C& in) { return read_str(in); });
    } else if (key == "background") {
      once(c, seen[5], key);
      s.background = read_background(c);
    } else if (key == "elements") {
      once(c, seen[6], key);
      s.elements = read_list(c, [](C& in) { return read_element(in); });
    } else {
      // A scene has no properties to hold unknown keys, unlike an element, so they are lost at the
      // next save.
      c.skip();
    }
  }
  if (!seen[0]) missing(c, "id");
  if (!seen[2]) missing(c, "duration");
  return s;
}

template <class C>
ProjectMeta read_meta(C& c) {
  ProjectMeta m;
  // Reads field i for both the array and the object form, so the case numbers must stay in step
  // with kNames. Cases 1 and 2 rely on read_enum returning the numeric value of the enumerator.
  auto field = [&](std::size_t i) {
    switch (i) {
      case 0: m.title = read_str(c); break;
      case 1: m.type = static_cast<ProjectType>(read_enum(c, kTypeTexts, "ProjectType")); break;
      case 2: m.format = static_cast<VideoFormat>(read_enum(c, kFormatTexts, "VideoFormat")); break;
      case 3: m.width = read_u32(c); break;
      case 4: m.height = read_u32(c); break;
      case 5: m.fps = read_u32(c); break;
      case 6: m.theme = read_str(c); break;
    }
  };
  static constexpr std::string_view kNames[] = {"title", "type", "format", "width", "height", "fps", "theme"};
  const Kind k = c.peek();
  if (k == Kind::Array) {
    c.begin_array();
    for (std::size_t i = 0; i < 7; ++i) {
      if (!c.next_element()) {
        // The first six fields are required and only theme may be left out. An array of six loads
        // with the default theme; one of five fails with invalid length 5.
        if (i < 6) short_array(c, i, "struct ProjectMeta with 7 elements");
        return m;
      }
      field(i);
    }
    if (c.next_element()) c.fail_too_long();
    return m;
  }
  if (k != Kind::Object) type_error(c, "struct ProjectMeta");
  bool seen[7] = {};
  c.begin_object();
  std::string key;
  while (c.next_key(key)) {
    bool known = false;
    for (std::size_t i = 0; i < 7; ++i) {
      if (key != kNames[i]) continue;
      once(c, seen[i], key);
      field(i);
      known = true;
    }
    // The value of an unknown key must still be passed over, or the next call to next_key would
    // meet that value where it expects a key.
    if (!known) c.skip();
  }
  for (std::size_t i = 0; i < 6; ++i) {
    if (!seen[i]) missing(c, kNames[i]);
  }
  return m;
}

// Only file is required. ["a.mp3", 0.5] sets the gain and leaves duck at its default, just as an
// object without that key does.
template <class C>
Music read_music(C& c) {
  Music m;
  const Kind k = c.peek();
  if (k == Kind::Array) {
    c.begin_array();
    if (!c.next_element()) short_array(c, 0, "struct Music with 3 elements");
    m.file = read_str(c);
    if (!c.next_element()) return m;
    m.gain = read_f32(c);
    if (!c.next_element()) return m;
    m.duck = read_bool(c);
    if (c.next_element()) c.fail_too_long();
    return m;
  }
  if (k != Kind::Object) type_error(c, "struct Music");
  bool seen[3] = {};
  c.begin_object();
  std::string key;
  while (c.next_key(key)) {
    if (key == "file") {
      once(c, seen[0], key);
      m.file = read_str(c);
    } else if (key == "gain") {
      once(c, seen[1], key);
      m.gain = read_f32(c);
    } else if (key == "duck") {
      once(c, seen[2], key);
      m.duck = read_bool(c);
    } else {
      c.skip();
    }
  }
  if (!seen[0]) missing(c, "file");
  return m;
}

// The schemaVersion must be a string, but its value is not checked here. Scenes and music may be
// absent; an absent or empty scenes list makes load_motion_project look in the scenes folder.
template <class C>
MotionProject read_project(C& c) {
  MotionProject p;
  const Kind k = c.peek();
  if (k == Kind::Array) {
    c.begin_array();
    if (!c.next_element()) short_array(c, 0, "struct MotionProject with 4 elements");
    p.schema_version = read_str(c);
    if (!c.next_element()) short_array(c, 1, "struct MotionProject with 4 elements");
    p.project = read_meta(c);
    if (!c.next_element()) return p;
    p.scenes = read_list(c, [](C& in) { return read_scene(in); });
    if (!c.next_element()) return p;
    p.music = read_optional(c, [](C& in) { return read_music(in); });
    if (c.next_element()) c.fail_too_long();
    return p;
  }
  if (k != Kind::Object) type_error(c, "struct MotionProject");
  bool seen[4] = {};
  c.begin_object();
  std::string key;
  while (c.next_key(key)) {
    if (key == "schemaVersion") {
      once(c, seen[0], key);
      p.schema_version = read_str(c);
    } else if (key == "project") {
      once(c, seen[1], key);
      p.project = read_meta(c);
    } else if (key == "scenes") {
      once(c, seen[2], key);
      p.scenes = read_list(c, [](C& in) { return read_scene(in); });
    } else if (key == "music") {
      once(c, seen[3], key);
      p.music = read_optional(c, [](C& in) { return read_music(in); });
    } else {
      c.skip();
    }
  }
  if (!seen[0]) missing(c, "schemaVersion");
  if (!seen[1]) missing(c, "project");
  return p;
}

// Turns the ReadFailure thrown by the readers into an error Result, so callers of the public
// functions need not catch it. Other exceptions, such as std::bad_alloc, pass through. The caller
// names T because body returns a plain value, from which it cannot be deduced.
template <class T, class F>
Result<T> guarded(F&& body) {
  try {
    return body();
  } catch (const ReadFailure& f) {
    return make_error(f.message);
  }
}

// ---- writing ----

void write_background(PrettyWriter& w, const Background& b) {
  w.begin_object();
  w.key("type");
  w.string(kBackgroundTags[static_cast<std::size_t>(b.kind)]);
  // Only the fields of the current kind are written, so values left in the other members do not
  // reach the file. The key names must match kBackgroundFields, or read_background would ignore
  // them and report a required one as missing.
  switch (b.kind) {
    case Background::Kind::Solid:
      w.key("color");
      w.string(b.color);
      break;
    case Background::Kind::Gradient:
      w.key("from");
      w.string(b.from);
      w.key("to");
      w.string(b.to);
      w.key("angle");
      w.raw(json_f32(b.angle));
      break;
    case Background::Kind::Image:
      w.key("asset");
      w.string(b.asset);
      break;
    case Background::Kind::Theme: break;
  }
  w.end_object();
}

// The caller has already opened the object and written its named keys. The properties must not
// repeat one of those: a second id, for example, would make a file that read_element refuses as a
// duplicate field. The readers keep to this by sending only unnamed keys here.
void write_properties(PrettyWriter& w, const Properties& props) {
  for (const auto& [k, v] : props) {
    w.key(k);
    w.value(v);
  }
}

void write_element(PrettyWriter& w, const Element& e) {
  w.begin_object();
  w.key("id");
  w.string(e.id);
  w.key("type");
  w.string(e.type);
  // An absent position, size or animation is written as null, which read_optional turns back into
  // no value.
  w.key("position");
  if (e.position) {
    w.begin_object();
    w.key("x");
    w.raw(json_f32(e.position->x));
    w.key("y");
    w.raw(json_f32(e.position->y));
    w.end_object();
  } else {
    w.raw("null");
  }
  w.key("size");
  if (e.size) {
    w.begin_object();
    w.key("width");
    w.raw(json_f32(e.size->width));
    w.key("height");
    w.raw(json_f32(e.size->height));
    w.end_object();
  } else {
    w.raw("null");
  }
  w.key("animation");
  if (e.animation) {
    w.begin_object();
    w.key("type");
    w.string(e.animation->type);
    w.key("start");
    w.raw(json_f32(e.animation->start));
    w.key("duration");
    w.raw(json_f32(e.animation->duration));
    write_properties(w, e.animation->properties);
    w.end_object();
  } else {
    w.raw("null");
  }
  w.key("layer");
  w.raw(std::to_string(e.layer));
  write_properties(w, e.properties);
  w.end_object();
}

void write_scene(PrettyWriter& w, const Scene& s) {
  w.begin_object();
  w.key("id");
  w.string(s.id);
  w.key("name");
  w.string(s.name);
  w.key("duration");
  w.raw(json_f32(s.duration));
  // Narration and audio are left out when absent, where write_element would write null. The reader
  // does not require either key.
  if (s.narration) {
    w.key("narration");
    w.string(*s.narration);
  }
  if (s.audio) {
    w.key("audio");
    w.string(*s.audio);
  }
  w.key("background");
  write_background(w, s.background);
  w.key("elements");
  w.begin_array();
  for (const auto& e : s.elements) {
    w.element();
    write_element(w, e);
  }
  w.end_array();
  w.end_object();
}

}  // namespace

// The value is used as an index without a bounds check, so t must be one of the declared
// enumerators. The same holds for video_format_text.
std::string_view project_type_text(ProjectType t) { return kTypeTexts[static_cast<std::size_t>(t)]; }
std::string_view video_format_text(VideoFormat f) { return kFormatTexts[static_cast<std::size_t>(f)]; }

// The inverse of project_type_text. The match is exact, so "Social-Short" gives no value, and the
// caller must handle that case.
std::optional<ProjectType> parse_project_type(std::string_view text) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (kTypeTexts[i] == text) return static_cast<ProjectType>(i);
  }
  return std::nullopt;
}

// The bound must equal the length of kFormatTexts, and the index becomes the enumerator directly.
std::optional<VideoFormat> parse_video_format(std::string_view text) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (kFormatTexts[i] == text) return static_cast<VideoFormat>(i);
  }
  return std::nullopt;
}

std::string_view video_format_name(VideoFormat f) {
  switch (f) {
    case VideoFormat::Vertical: return "Vertical";
    case VideoFormat::Horizontal: return "Horizontal";
    case VideoFormat::Square: return "Square";
  }
  // Reached only when f holds none of the three values above, for instance after a cast from a bad
  // number.
  return "";
}

// Width comes first, so a vertical video is 1080 wide and 1920 high. A value that is none of the
// three formats gives 0 by 0, which a caller can test for.
CanvasSize standard_size(VideoFormat f) {
  switch (f) {
    case VideoFormat::Vertical: return {1080, 1920};
    case VideoFormat::Horizontal: return {1920, 1080};
    case VideoFormat::Square: return {1080, 1080};
  }
  return {0, 0};
}

Result<MotionProject> read_project_text(std::string_view text) {
  return guarded<MotionProject>([&] {
    TextCursor c(text);
    MotionProject p = read_project(c);
    // Called inside the guarded body, so a failure raised after the project itself has been read
    // also comes back as an error Result.
    c.end();
    return p;
  });
}

Result<Scene> read_scene_text(std::string_view text) {
  return guarded<Scene>([&] {
    TextCursor c(text);
    Scene s = read_scene(c);
    c.end();
    return s;
  });
}

// Applies the same rules as read_scene_text to a value that is already parsed. There is no text
// left to check after it, so no call to end is needed, and errors carry no line or column.
Result<Scene> scene_from_json(const JsonValue& value) {
  return guarded<Scene>([&] {
    ValueCursor c(value);
    return read_scene(c);
  });
}

// The first bad element fails the whole list, so the caller gets either all the elements or an
// error. An empty array is valid and gives an empty list.
Result<std::vector<Element>> elements_from_json(const JsonValue& array) {
  return guarded<std::vector<Element>>([&] {
    ValueCursor c(array);
    return read_list(c, [](ValueCursor& in) { return read_element(in); });
  });
}

// Takes the object form and the array form alike, so ["solid", "#fff"] works here too.
Result<Background> background_from_json(const JsonValue& value) {
  return guarded<Background>([&] {
    ValueCursor c(value);
    return read_background(c);
  });
}

// Writes the object form that read_project reads, with fixed keys in a fixed order. Numbers and
// booleans go through raw, as string would put quotes around them and the reader would then refuse
// their type.
std::string write_project_text(const MotionProject& p) {
  PrettyWriter w;
  w.begin_object();
  w.key("schemaVersion");
  w.string(p.schema_version);
  w.key("project");
  w.begin_object();
  w.key("title");
  w.string(p.project.title);
  w.key("type");
  w.string(project_type_text(p.project.type));
  w.key("format");
  w.string(video_format_text(p.project.format));
  w.key("width");
  w.raw(std::to_string(p.project.width));
  w.key("height");
  w.raw(std::to_string(p.project.height));
  w.key("fps");
  w.raw(std::to_string(p.project.fps));
  w.key("theme");
  w.string(p.project.theme);
  w.end_object();
  // Written even when there are no scenes. The empty array then sends the next load to the scenes
  // folder.
  w.key("scenes");
  w.begin_array();
  for (const auto& s : p.scenes) {
    // Each array element is announced before its value is written, as each object value is
    // preceded by its key.
    w.element();
    write_scene(w, s);
  }
  w.end_array();
  if (p.music) {
    w.key("music");
    w.begin_object();
    w.key("file");
    w.string(p.music->file);
    w.key("gain");
    w.raw(json_f32(p.music->gain));
    w.key("duck");
    w.raw(p.music->duck ? "true" : "false");
    w.end_object();
  }
  w.end_object();
  return w.take();
}

}  // namespace orvek::motion
