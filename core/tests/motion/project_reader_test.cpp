// The strict reader and writer of the video project file.
#include <gtest/gtest.h>

#include <random>

#include "base/fs.hpp"
#include "motion/project.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::motion;

namespace {

// Holds the reader and writer of project text to each other and to fixed error messages. Good
// input goes through read_project_text into records and back out through write_project_text, and
// the texts or records are compared. Bad input goes through read_error or, for a lone scene,
// through both read_scene_text and scene_from_json, and the message is compared with a table. The
// helpers put a scene list into a fixed project on a single line, so columns in the messages can
// be worked out from string lengths. The last test sends random edits of a golden file through the
// same round trip.
std::string fixture(const char* name) {
  return fs::read_file(std::filesystem::path(ORVEK_SOURCE_DIR) / "core/tests/motion/fixtures" / name).value();
}

// A bare member without outer braces, so callers place it inside an object of their own. Its
// length counts: it is 113 characters, so in "{" + kMeta + "}" the closing brace falls on column
// 115, which one of the message cases expects.
const char* kMeta =
    R"("project": {"title": "t", "type": "social-short", "format": "vertical", "width": 1080, "height": 1920, "fps": 30})";

// The text after the scenes is exactly "]}", two characters. The message cases rely on this:
// project_with(prefix).size() - 2 is the column of the last character of the prefix, and size() -
// 1 the column right after it.
std::string project_with(const std::string& scenes) {
  return std::string("{\"schemaVersion\": \"1.0\", ") + kMeta + ", \"scenes\": [" + scenes + "]}";
}

// Accepted text gives "<ok>", so a case that is wrongly accepted shows up as a plain mismatch in
// the table instead of asking a successful result for its error.
std::string read_error(const std::string& text) {
  auto r = read_project_text(text);
  return r ? std::string("<ok>") : r.error();
}

}  // namespace

// Equality of bytes only works because the golden files are already in the writer's own form: its
// key order, its indentation and its number spelling. A change to the writer's format therefore
// needs new fixtures too.
TEST(ProjectReader, GoldenFilesRoundTripByteForByte) {
  for (const char* name : {"golden_project.json", "golden_empty.json"}) {
    const std::string text = fixture(name);
    auto project = read_project_text(text);
    ASSERT_TRUE(project) << name << ": " << project.error();
    EXPECT_EQ(write_project_text(project.value()), text) << name;
  }
  // The byte comparison does not show what the records hold in between, so a few fields that are
  // easily lost are looked at directly.
  auto p = read_project_text(fixture("golden_project.json")).value();
  // The control character is a real byte in the record, although the file can only hold it as an
  // escape: a raw one inside a string is refused, as the message cases show.
  EXPECT_EQ(p.project.title, "Launch \"day\" \x01");
  EXPECT_EQ(p.scenes[0].elements[0].layer, -2);
  // A property that is null keeps its key; at() would throw if the reader had dropped it.
  EXPECT_TRUE(p.scenes[0].elements[0].properties.at("Zeta").is_null());
  // Free-form properties keep the number type of the text. A whole number stays an integer here,
  // whereas a scene's duration turns into a float and is written with ".0".
  EXPECT_TRUE(p.scenes[0].elements[0].properties.at("fontSize").is_number_unsigned());
  EXPECT_EQ(p.scenes[0].elements[0].animation->properties.at("easing"), "ease-out");
  // Negative zero compares equal to zero, so only the sign bit tells whether the minus survived.
  EXPECT_TRUE(std::signbit(p.scenes[2].duration));
}

TEST(ProjectReader, NormalisesWhatItReads) {
  // Whole numbers gain ".0", defaults are written, unknown keys go, keys come
  // in declaration order and properties in byte order.
  const std::string text = R"({"scenes": [{"duration": 4, "id": "a", "notes": [1, 2], "narration": null,
    "elements": [{"type": "title", "id": "t", "text": "x", "color": "red", "Big": 1, "position": [100, 200],
                  "size": {"height": 5, "width": 6, "depth": 9}, "animation": {"type": "pop"}}]}],
    "music": {"file": "assets/audio/bed.mp3"}, "schemaVersion": "0.9", )" + std::string(kMeta) + "}";
  auto p = read_project_text(text);
  ASSERT_TRUE(p) << p.error();
  // What is unknown depends on the place: "notes" in the scene and "depth" in the size vanish,
  // while "Big" on the element is kept as a property. It comes before "color" because 'B' is 0x42
  // and 'c' is 0x63. The position given as [100, 200] is written as an object, the null narration
  // is not written at all, and Big stays 1 while the duration 4 becomes 4.0.
  EXPECT_EQ(write_project_text(p.value()),
            "{\n  \"schemaVersion\": \"0.9\",\n  \"project\": {\n    \"title\": \"t\",\n    \"type\": \"social-short\",\n"
            "    \"format\": \"vertical\",\n    \"width\": 1080,\n    \"height\": 1920,\n    \"fps\": 30,\n"
            "    \"theme\": \"\"\n  },\n  \"scenes\": [\n    {\n      \"id\": \"a\",\n      \"name\": \"\",\n"
            "      \"duration\": 4.0,\n      \"background\": {\n        \"type\": \"solid\",\n"
            "        \"color\": \"#0A0A0B\"\n      },\n      \"elements\": [\n        {\n          \"id\": \"t\",\n"
            "          \"type\": \"title\",\n          \"position\": {\n            \"x\": 100.0,\n"
            "            \"y\": 200.0\n          },\n          \"size\": {\n            \"width\": 6.0,\n"
            "            \"height\": 5.0\n          },\n          \"animation\": {\n            \"type\": \"pop\",\n"
            "            \"start\": 0.0,\n            \"duration\": 0.0\n          },\n          \"layer\": 0,\n"
            "          \"Big\": 1,\n          \"color\": \"red\",\n          \"text\": \"x\"\n        }\n      ]\n"
            "    }\n  ],\n  \"music\": {\n    \"file\": \"assets/audio/bed.mp3\",\n    \"gain\": 0.18,\n"
            "    \"duck\": true\n  }\n}");
}

// Each text is refused at the first fault met. In "{} x" the missing field wins over the trailing
// "x", because the record is checked at its closing brace, before anything behind it is read.
TEST(ProjectReader, MessagesNameTheFaultAndItsPlace) {
  struct Case {
    std::string text;
    // A std::string and not a literal, since several columns are computed from the length of the
    // text.
    std::string message;
  };
  const Case cases[] = {
      {"{\n  \"schemaVersion\": \"1.0\"\n}", "missing field `project` at line 3 column 1"},
      {std::string("{") + kMeta + "}", "missing field `schemaVersion` at line 1 column 115"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {project_with("") + " x", "trailing characters at line 1 column " + std::to_string(project_with("").size() + 2)},
      {"{} x", "missing field `schemaVersion` at line 1 column 2"},
      {"{\"schemaVersion\": \"1.0\", \"schemaVersion\": \"1.0\"}", "duplicate field `schemaVersion` at line 1 column 41"},
      {"[\"1.0\"]", "invalid length 1, expected struct MotionProject with 4 elements at line 1 column 7"},
      {"7", "invalid type: integer `7`, expected struct MotionProject at line 1 column 1"},
      {"{\"schemaVersion\": 1.5}", "invalid type: floating point `1.5`, expected a string at line 1 column 21"},
      {"{\"schemaVersion\": \"1.0\" \"project\": 1}", "expected `,` or `}` at line 1 column 25"},
      {"{\"schemaVersion\": \"1.0\",}", "trailing comma at line 1 column 25"},
      {"{\"schemaVersion\" \"1.0\"}", "expected `:` at line 1 column 18"},
      {"{\"schemaVersion\": \"1.0", "EOF while parsing a string at line 1 column 22"},
      {"{\"schemaVersion\": \"1.0\", \"project\": {\"title\": \"t\", \"type\": \"social-short\", \"format\": \"wide\"}}",
       "unknown variant `wide`, expected one of `vertical`, `horizontal`, `square` at line 1 column 91"},
      {"{\"schemaVersion\": \"1.0\", \"project\": {\"title\": \"t\", \"type\": \"Social-Short\"}}",
       "unknown variant `Social-Short`, expected one of `sketch-explainer`, `product-tutorial`, `social-short`, "
       "`presentation-video` at line 1 column 73"},
      {"{\"schemaVersion\": \"1.0\", \"project\": {\"fps\": 30.0}}",
       "invalid type: floating point `30.0`, expected u32 at line 1 column 48"},
      {"{\"schemaVersion\": \"1.0\", \"project\": {\"width\": -1}}",
       "invalid value: integer `-1`, expected u32 at line 1 column 48"},
      {"{\"schemaVersion\": \"1.0\", \"project\": {\"width\": 4294967296}}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 56"},
      {"{\"schemaVersion\": \"1.0\", \"project\": {}}", "missing field `title` at line 1 column 38"},
      {project_with("{\"id\": \"a\"}"), std::string("missing field `duration` at line 1 column ") +
                                            std::to_string(project_with("{\"id\": \"a\"").size() - 1)},
      {project_with("{}"), "missing field `id` at line 1 column " + std::to_string(project_with("{").size() - 1)},
      {project_with("{\"id\": \"a\", \"duration\": \"5\"}"),
       "invalid type: string \"5\", expected f32 at line 1 column " +
           std::to_string(project_with("{\"id\": \"a\", \"duration\": \"5\"").size() - 2)},
      {project_with("{\"id\": \"a\", \"duration\": 1e39}"),
       "invalid value: floating point `1e+39`, expected a finite f32 at line 1 column " +
           std::to_string(project_with("{\"id\": \"a\", \"duration\": 1e39").size() - 2)},
      {project_with("{\"id\": \"a\", \"duration\": 1e999}"),
       "number out of range at line 1 column " + std::to_string(project_with("{\"id\": \"a\", \"duration\": 1e999").size() - 2)},
      {project_with("{\"id\": \"a\", \"duration\": 1, \"narration\": 5}"),
       "invalid type: integer `5`, expected a string at line 1 column " +
           std::to_string(project_with("{\"id\": \"a\", \"duration\": 1, \"narration\": 5").size() - 2)},
      {project_with("{\"id\": \"a\", \"duration\": 1, \"elements\": null}"),
       "invalid type: null, expected a sequence at line 1 column " +
           std::to_string(project_with("{\"id\": \"a\", \"duration\": 1, \"elements\": null").size() - 2)},
      {"{\"schemaVersion\": \"1.0\", " + std::string(kMeta) + ", \"music\": {}}",
       "missing field `file` at line 1 column " + std::to_string(std::string("{\"schemaVersion\": \"1.0\", ").size() +
                                                                  std::string(kMeta).size() + 13)},
      {"{\"a\": \"\\q\"}", "invalid escape at line 1 column 9"},
      {"{\"a\": \"\\ud800\"}", "lone leading surrogate in hex escape at line 1 column 13"},
      {"{\"a\": 01}", "invalid number at line 1 column 8"},
      {"{\"a\": \"x\ny\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(ProjectReader, ElementAndBackgroundMessages) {
  // The same messages from text (with the place) and from a parsed value.
  struct Case {
    const char* scene;
    const char* message;
  };
  // The number in "invalid length" is the index of the first required place without a value, not
  // always the length of the list. The scene ["s"] has one entry, but its name at index 1 may be
  // left out, so the missing duration at index 2 gives "length 2". For a background the count
  // starts after the tag: ["gradient","a"] has "from" and lacks index 1. The layer 2147483648 is
  // one more than an i32 holds.
  const Case cases[] = {
      {R"({"id":"s","duration":1,"elements":[{"id":"a","type":"t","position":{"x":1}}]})", "missing field `y`"},
      {R"({"id":"s","duration":1,"elements":[{"id":"a","type":"t","position":[]}]})",
       "invalid length 0, expected struct Point with 2 elements"},
      {R"({"id":"s","duration":1,"elements":[{"id":"a","type":"t","size":[5]}]})",
       "invalid length 1, expected struct Size with 2 elements"},
      {R"({"id":"s","duration":1,"elements":[{"id":"a","type":"t","layer":1.0}]})",
       "invalid type: floating point `1.0`, expected i32"},
      {R"({"id":"s","duration":1,"elements":[{"id":"a","type":"t","layer":null}]})",
       "invalid type: null, expected i32"},
      {R"({"id":"s","duration":1,"elements":[{"id":"a","type":"t","layer":2147483648}]})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"s","duration":1,"elements":[{"id":"a","type":"t","animation":"fade"}]})",
       "invalid type: string \"fade\", expected struct Animation"},
      {R"({"id":"s","duration":1,"elements":[{"id":"a","type":"t","animation":{"start":1}}]})",
       "missing field `type`"},
      {R"({"id":"s","duration":1,"elements":[["a"]]})", "invalid type: sequence, expected struct Element"},
      {R"({"id":"s","duration":1,"elements":[{"id":7,"type":"t"}]})", "invalid type: integer `7`, expected a string"},
      {R"({"id":"s","duration":1,"elements":[{"type":"t"}]})", "missing field `id`"},
      {R"({"id":"s","duration":1,"background":null})",
       "invalid type: null, expected internally tagged enum Background"},
      {R"({"id":"s","duration":1,"background":"theme"})",
       "invalid type: string \"theme\", expected internally tagged enum Background"},
      {R"({"id":"s","duration":1,"background":{"type":"Solid","color":"#fff"}})",
       "unknown variant `Solid`, expected one of `solid`, `gradient`, `image`, `theme`"},
      {R"({"id":"s","duration":1,"background":{"type":"solid"}})", "missing field `color`"},
      {R"({"id":"s","duration":1,"background":{"color":"#fff"}})", "missing field `type`"},
      {R"({"id":"s","duration":1,"background":{"type":5}})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"id":"s","duration":1,"background":{"type":"gradient","from":"a"}})", "missing field `to`"},
      {R"({"id":"s","duration":1,"background":{"type":"gradient","from":"a","to":"b","angle":"45"}})",
       "invalid type: string \"45\", expected f32"},
      {R"({"id":"s","duration":1,"background":{"type":"gradient","from":"a","to":"b","angle":1e39}})",
       "invalid value: floating point `1e+39`, expected a finite f32"},
      {R"({"id":"s","duration":1,"background":[]})", "missing field `type`"},
      {R"({"id":"s","duration":1,"background":["gradient","a"]})",
       "invalid length 1, expected struct variant Background::Gradient with 3 elements"},
      {R"({"id":"s","duration":1,"background":["solid","a","b","c"]})",
       "invalid length 3, expected 1 element in sequence"},
      {R"({"id":"s","duration":1,"background":["theme","a"]})", "invalid length 1, expected 0 elements in sequence"},
      {R"(["s"])", "invalid length 2, expected struct Scene with 7 elements"},
      {R"(null)", "invalid type: null, expected struct Scene"},
  };
  for (const auto& c : cases) {
    // The scenes here are well-formed JSON, so parsing succeeds and both routes fail on the same
    // check of the record.
    auto from_value = scene_from_json(JsonValue::parse(c.scene));
    ASSERT_FALSE(from_value) << c.scene;
    EXPECT_EQ(from_value.error(), c.message) << c.scene;
    auto from_text = read_scene_text(c.scene);
    ASSERT_FALSE(from_text) << c.scene;
    // " at line " is nine characters long. Cutting there compares the whole message and the start
    // of the place, but leaves the line and column open.
    EXPECT_EQ(from_text.error().substr(0, std::string(c.message).size() + 9), std::string(c.message) + " at line ")
        << c.scene;
  }
}

TEST(ProjectReader, TextAndValueDifferWhereTheirSourcesDo) {
  // A parsed value keeps only the last of two equal keys, so the duplicate is gone before
  // scene_from_json runs and "b" wins. The text reader still sees both and stops at the second
  // one's colon, column 50.
  const char* dup = R"({"id":"s","duration":1,"elements":[{"id":"a","id":"b","type":"t"}]})";
  EXPECT_EQ(read_scene_text(dup).error(), "duplicate field `id` at line 1 column 50");
  EXPECT_EQ(scene_from_json(JsonValue::parse(dup)).value().elements[0].id, "b");

  // The text reader takes two numbers and stops at the third, in column 73, without knowing how
  // many follow. A parsed list knows its length, so that route can name it as 3.
  const char* three = R"({"id":"s","duration":1,"elements":[{"id":"a","type":"t","position":[1,2,3]}]})";
  EXPECT_EQ(read_scene_text(three).error(), "trailing characters at line 1 column 73");
  EXPECT_EQ(scene_from_json(JsonValue::parse(three)).error(), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read_scene_text(R"({"id":"s","duration":1,"elements":[{"id":"a","type":"t","position":[1,2,]}]})").error(),
            "trailing comma at line 1 column 73");
}

TEST(ProjectReader, PositionalFormsAndEnumObjects) {
  // The fields in declaration order, with the trailing theme left out. The format uses the object
  // form of a plain enum value, a single key with null.
  const std::string meta = R"(["T", "product-tutorial", {"square": null}, 1080, 1080, 60])";
  // Two of the four places are enough: scenes and music have defaults, an empty list and nothing.
  auto p = read_project_text("[\"0.1\", " + meta + "]");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->project.format, VideoFormat::Square);
  EXPECT_EQ(p->project.fps, 60u);
  EXPECT_TRUE(p->scenes.empty());
  EXPECT_FALSE(p->music);

  // Null stands in the fourth place, narration, so the string after it is the audio. The gradient
  // leaves out its angle and the music its duck flag, which then read as 0 and true.
  auto full = read_project_text("[\"1.0\", " + meta +
                                R"(, [["a", "A", 2, null, "x.wav", ["gradient", "#000", "#fff"], []]], ["m.mp3", 0.5]])");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->scenes[0].audio, "x.wav");
  EXPECT_FALSE(full->scenes[0].narration);
  EXPECT_EQ(full->scenes[0].background.kind, Background::Kind::Gradient);
  EXPECT_EQ(full->scenes[0].background.angle, 0.0f);
  EXPECT_EQ(full->music->gain, 0.5f);
  EXPECT_TRUE(full->music->duck);

  // Null is accepted as the fourth place, no music; the fifth entry is what gets refused.
  EXPECT_EQ(read_error("[\"1.0\", " + meta + ", [], null, 1]"), "trailing characters at line 1 column 80");
  EXPECT_EQ(read_error(R"(["1.0", ["T", "product-tutorial", "square", 1]])"),
            "invalid length 4, expected struct ProjectMeta with 7 elements at line 1 column 46");
}

TEST(ProjectReader, NestingIsBounded) {
  // Wraps the number 1 in the given count of lists and hangs it on an element as a property, where
  // values of any shape are accepted.
  auto nested = [](int depth) {
    std::string props = "1";
    for (int i = 0; i < depth; ++i) props = "[" + props + "]";
    return R"({"id":"s","duration":1,"elements":[{"id":"a","type":"t","deep":)" + props + "}]}";
  };
  // The scene object, the list and the element already take three levels.
  EXPECT_TRUE(read_scene_text(nested(124)));
  // With the three outer levels, 124 lists make 127 and pass, while 125 make 128 and are refused.
  const auto deep = read_scene_text(nested(125));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().substr(0, 25), "recursion limit exceeded ");
  // None of these brackets is ever closed. Reading must end with an error at the depth limit
  // instead of recursing once for each bracket and using up the stack.
  EXPECT_FALSE(read_scene_text(std::string(100000, '[')));
}

TEST(ProjectReader, NumberFormsSurviveARoundTrip) {
  // Chosen for the edges of a float: both zeros, decimals without an exact binary form, the
  // largest finite value and the smallest subnormal. 16777217 is 2^24 + 1, which a float cannot
  // hold, so the literal itself is already rounded to 16777216.
  const float values[] = {0.0f, -0.0f, 0.1f, 0.18f, 5.0f, 1e20f, 3.4028235e38f, 1e-45f, -123.456f, 16777217.0f};
  for (const float v : values) {
    MotionProject p;
    Scene s;
    s.id = "a";
    s.duration = v;
    p.scenes.push_back(s);
    auto back = read_project_text(write_project_text(p));
    ASSERT_TRUE(back) << v << ": " << back.error();
    // Compares bits because == would let 0.0 pass for -0.0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->scenes[0].duration), std::bit_cast<std::uint32_t>(v)) << v;
  }
}

// Random mutations of the golden file: the reader never crashes, and whatever
// it accepts is written in a form that reads back to the same records.
TEST(ProjectReader, MutatedInputNeverBreaksTheRoundTrip) {
  const std::string base = fixture("golden_project.json");
  // A fixed seed gives the same edits on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  // JSON's punctuation, digits, letters of its literals, a control byte and the two bytes of one
  // UTF-8 character. Bytes are picked singly, so broken UTF-8 turns up as well.
  const std::string alphabet = "{}[],:\"\\0123456789-+.eE ntfrul\n\xC3\xA9\x01";
  std::size_t accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // The position may be the end of the text. Only an insertion makes sense there, which is why
      // erasing and replacing check the size first.
      const std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 1:
          if (at < text.size()) text.erase(at, 1 + rng() % 8);
          break;
        default:
          if (at < text.size()) text[at] = alphabet[rng() % alphabet.size()];
      }
    }
    auto first = read_project_text(text);
    if (!first) {
      // A refusal is fine for mutated text, but it must still name a place.
      EXPECT_NE(first.error().find(" at line "), std::string::npos) << first.error();
      continue;
    }
    ++accepted;
    const std::string written = write_project_text(first.value());
    auto second = read_project_text(written);
    ASSERT_TRUE(second) << second.error() << "\n" << written;
    EXPECT_EQ(second.value(), first.value());
    // Writing the second records must give the same text again. This also catches differences that
    // == on the records passes over, such as the sign of a zero.
    EXPECT_EQ(write_project_text(second.value()), written);
  }
  // If almost every mutation were refused, the checks above would hardly run and the test would
  // pass without showing anything.
  EXPECT_GT(accepted, 10u);
}
