// Caption files, cues from narration and SubRip import, and caption_motion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "motion/captions.hpp"
#include "motion/motion_tools.hpp"
#include "motion/project.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::motion;
namespace stdfs = std::filesystem;

namespace {

// Every other field keeps its default. Passing nullopt leaves the scene without narration, which
// is a different input from a narration made of blanks.
Scene scene(std::string id, float duration, std::optional<std::string> narration) {
  Scene s;
  s.id = std::move(id);
  s.duration = duration;
  s.narration = std::move(narration);
  return s;
}

MotionProject project_of(std::vector<Scene> scenes) {
  MotionProject p;
  p.scenes = std::move(scenes);
  return p;
}

std::string words_of(std::size_t chars, char letter) { return std::string(chars, letter); }

}  // namespace

TEST(CaptionFiles, GoldenJsonAndSubRip) {
  // Chosen for the places where the two formats differ. JSON keeps the floats as they are, while
  // SubRip works in whole milliseconds from zero up: 2.0625 s is 2062.5 ms and becomes 063, and
  // -1.5 is raised to zero. 3723.5 s is 1 h 2 min 3.5 s, and 360000 s is 100 hours, so the hour
  // field must be able to grow past two digits. An end before its start is written unchanged.
  const CaptionTrack track{{{0.0f, 2.0625f, "Hello, \"world\""},
                            {-1.5f, 3723.5f, "two\nlines"},
                            {360000.0f, 0.1f, ""}}};
  EXPECT_EQ(captions_json(track),
            "{\n  \"cues\": [\n    {\n      \"start\": 0.0,\n      \"end\": 2.0625,\n      \"text\": \"Hello, "
            "\\\"world\\\"\"\n    },\n    {\n      \"start\": -1.5,\n      \"end\": 3723.5,\n      \"text\": "
            "\"two\\nlines\"\n    },\n    {\n      \"start\": 360000.0,\n      \"end\": 0.1,\n      \"text\": \"\"\n"
            "    }\n  ]\n}");
  // Cue 3 has an empty text, so three line breaks follow its time line: the end of that line, the
  // empty text line and the blank line that closes a block.
  EXPECT_EQ(write_srt(track),
            "1\n00:00:00,000 --> 00:00:02,063\nHello, \"world\"\n\n"
            "2\n00:00:00,000 --> 01:02:03,500\ntwo\nlines\n\n"
            "3\n100:00:00,000 --> 00:00:00,100\n\n\n");
  EXPECT_EQ(captions_json({}), "{\n  \"cues\": []\n}");
  EXPECT_EQ(write_srt({}), "");
  // Converting NaN to an integer is undefined in C++, so the value has to be caught before the
  // milliseconds are worked out.
  EXPECT_EQ(srt_time(std::numeric_limits<float>::quiet_NaN()), "00:00:00,000");
}

TEST(CaptionFiles, SaveWritesBothAndLoadReadsBack) {
  test::TempDir dir;
  // These times are exact in binary, so the comparisons after loading can ask for equality rather
  // than closeness.
  const CaptionTrack track{{{1.25f, 3.0f, "Ünïcode ✓"}, {3.0f, 4.5f, "next"}}};
  ASSERT_TRUE(save_captions(dir.path(), track));
  EXPECT_EQ(dir.read("captions/captions.srt"), write_srt(track));
  const CaptionTrack back = load_captions(dir.path());
  ASSERT_EQ(back.cues.size(), 2u);
  EXPECT_EQ(back.cues[0].start, 1.25f);
  EXPECT_EQ(back.cues[0].text, "Ünïcode ✓");
  EXPECT_EQ(back.cues[1].end, 4.5f);

  // A time that is no number is written as null, and such a file reads as empty.
  ASSERT_TRUE(save_captions(dir.path(), {{{std::numeric_limits<float>::infinity(), 1.0f, "x"}}}));
  EXPECT_NE(dir.read("captions/captions.json").find("\"start\": null"), std::string::npos);
  // One bad time costs the whole track, not just its cue, and the save that wrote it still
  // reported success.
  EXPECT_TRUE(load_captions(dir.path()).cues.empty());

  // "captions" being a file stops the save before anything is written.
  test::TempDir other;
  other.write("captions", "not a folder");
  EXPECT_FALSE(save_captions(other.path(), track));
  EXPECT_EQ(other.read("captions"), "not a folder");
}

TEST(CaptionFiles, ReaderAcceptsOnlyWellFormedDocuments) {
  struct Case {
    const char* text;
    int cues;  // -1: read as the empty track because it is malformed
  };
  // Unknown keys are skipped and a missing "cues" means no cues, but everything else is strict: a
  // cue needs all three fields with the right types, and a repeated key, a byte order mark, text
  // after the document or bytes that are not UTF-8 refuse the whole input.
  const Case cases[] = {
      {R"({"cues":[{"start":3,"end":4.5,"text":"a"}]})", 1},
      {R"({"other":1,"cues":[{"start":0,"end":1,"text":"a","extra":true}]})", 1},
      {R"({})", 0},
      {R"({"cues":[]})", 0},
      {R"({"cues":[{"start":0,"end":1}]})", -1},
      {R"({"cues":[{"start":"0","end":1,"text":"a"}]})", -1},
      {R"({"cues":[{"start":0,"end":1,"text":5}]})", -1},
      {R"({"cues":[],"cues":[]})", -1},
      {R"({"cues":[{"start":0,"start":1,"end":1,"text":"a"}]})", -1},
      {"\xEF\xBB\xBF{\"cues\":[]}", -1},
      {R"({"cues":[]} x)", -1},
      {R"({"cues":{}})", -1},
      {R"([])", -1},
      {R"({"cues":[[0,1,"a"]]})", -1},
      {"{\"cues\":[{\"start\":0,\"end\":1,\"text\":\"\xFF\"}]}", -1},
  };
  for (const auto& c : cases) {
    // This reader tells malformed input from an empty track, a difference that load_captions drops
    // by returning an empty track for a file with a null time.
    const auto read = read_captions_json(c.text);
    if (c.cues < 0) {
      EXPECT_FALSE(read) << c.text;
    } else {
      ASSERT_TRUE(read) << c.text;
      EXPECT_EQ(read->cues.size(), static_cast<std::size_t>(c.cues)) << c.text;
    }
  }
  // An integer time comes back as a float and is written with ".0".
  const auto whole = read_captions_json(R"({"cues":[{"start":3,"end":4,"text":"a"}]})");
  ASSERT_TRUE(whole);
  EXPECT_NE(captions_json(*whole).find("\"start\": 3.0"), std::string::npos);
}

TEST(NarrationCues, PhrasesAndTiming) {
  struct Case {
    const char* name;
    std::vector<Scene> scenes;
    std::vector<Caption> cues;
  };
  // The lengths sit on both sides of the 42-character limit of a phrase: 20 + 1 + 21 = 42 still
  // fits on one cue, 21 + 1 + 21 = 43 does not.
  const std::string w20 = words_of(20, 'a'), w21 = words_of(21, 'b'), w50 = words_of(50, 'c');
  // Phrases of 36 and 12 characters share ten seconds 3 : 1.
  const std::string thirty = words_of(17, 'x') + " " + words_of(18, 'y');
  const std::string ten = words_of(12, 'z');
  // A phrase gets the share of its scene that its characters have among all phrases: 10 s × 36 /
  // 48 = 7.5 s. Runs of white space count as one space. The clock moves on by every duration, so
  // the silent 4 s and 1 s put "hi" at 5, and the durations 0, -1 and 1 take it through 0, -1 and
  // back to 0. Boundaries are rounded to milliseconds, and a cue starts at the same rounded value
  // at which the one before it ended.
  const std::vector<Case> cases = {
      {"weights split the scene", {scene("a", 10, thirty + " " + ten + " ")}, {{0, 7.5f, thirty}, {7.5f, 10, ten}}},
      {"43 characters split", {scene("a", 2, w21 + " " + w21)}, {{0, 1, w21}, {1, 2, w21}}},
      {"42 characters stay", {scene("a", 2, w20 + "\t\n  " + w21)}, {{0, 2, w20 + " " + w21}}},
      {"a long word is never cut", {scene("a", 3, w50)}, {{0, 3, w50}}},
      {"silent scenes still take time",
       {scene("a", 4, std::nullopt), scene("b", 1, " \n "), scene("c", 2, "hi")},
       {{5, 7, "hi"}}},
      {"zero and negative durations",
       {scene("a", 0, "one"), scene("b", -1, "two"), scene("c", 1, "three")},
       {{0, 0, "one"}, {0, -1, "two"}, {-1, 0, "three"}}},
      {"milliseconds, shared boundaries", {scene("a", 1, "abc de")}, {{0, 1, "abc de"}}},
      {"thirds", {scene("a", 1, w21 + " " + w21 + " " + w21)},
       {{0, 0.333f, w21}, {0.333f, 0.667f, w21}, {0.667f, 1, w21}}},
  };
  for (const auto& c : cases) {
    const CaptionTrack track = captions_from_narration(project_of(c.scenes));
    // This has to stop the test, since the loop below indexes both lists by the expected count.
    ASSERT_EQ(track.cues.size(), c.cues.size()) << c.name;
    for (std::size_t i = 0; i < c.cues.size(); ++i) {
      EXPECT_EQ(track.cues[i].start, c.cues[i].start) << c.name << " cue " << i;
      EXPECT_EQ(track.cues[i].end, c.cues[i].end) << c.name << " cue " << i;
      EXPECT_EQ(track.cues[i].text, c.cues[i].text) << c.name << " cue " << i;
    }
  }
}

TEST(SubRip, TimesReadAsWritten) {
  struct Case {
    const char* text;
    std::optional<float> seconds;
  };
  // At least one colon is needed and at most two. Fields have no upper range, so 00:75:90 is 75 ×
  // 60 + 90 = 4590 s. The fraction is read as decimal digits, not as a count of milliseconds:
  // ",25" is a quarter second and ",050" a twentieth. It may be empty, but anything after it, such
  // as position marks, refuses the time.
  const Case cases[] = {
      {"00:00:01.500", 1.5f}, {"00:00:01,500", 1.5f}, {"01:30,25", 90.25f}, {"90,5", std::nullopt},
      {"00:75:90", 4590.0f},  {"1:02:03,5", 3723.5f}, {"00:00:01,050", 1.05f}, {"00:00:02,", 2.0f},
      {"-1:00", -60.0f},      {"00:00:01,5x", std::nullopt}, {"00:00:01,5.5", std::nullopt},
      {"00: 00:01", std::nullopt}, {"a:b", std::nullopt}, {"1:2:3:4", std::nullopt}, {"", std::nullopt},
      {"00:00:02,000 X1:40", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_srt_time(c.text);
    EXPECT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
    if (got && c.seconds) {
      EXPECT_FLOAT_EQ(*got, *c.seconds) << c.text;
    }
  }
}

TEST(SubRip, BlocksBecomeCues) {
  // Five blocks, of which the first, third and fifth give cues. The second is lost because the
  // text after its end time spoils that time, the fourth because it has no text. The byte order
  // mark is a literal of its own, since a hex escape takes in every hex digit that follows and
  // would swallow the 1.
  const std::string file =
      "\xEF\xBB\xBF"
      "1\r\n00:00:01,000 --> 00:00:02,500\r\nFirst line\r\n  indented second\r\n\r\n"
      "2\r\n00:00:03,000 --> 00:00:04,000 X1:10 X2:20\r\ndropped\r\n\r\n"
      "00:00:05,000 --> 00:00:04,000\nno number, end before start\n\n\n\n"
      "4\n00:00:06,000 --> 00:00:07,000\n\n"
      "5\n00:00:08,000 --> 00:00:09,000\nkeeps\n  \n6\n00:00:10,000 --> 00:00:11,000\nfolded in\n";
  const CaptionTrack track = parse_srt(file);
  ASSERT_EQ(track.cues.size(), 3u);
  EXPECT_EQ(track.cues[0].start, 1.0f);
  EXPECT_EQ(track.cues[0].end, 2.5f);
  EXPECT_EQ(track.cues[0].text, "First line\n  indented second");
  EXPECT_EQ(track.cues[1].start, 5.0f);
  EXPECT_EQ(track.cues[1].end, 4.0f);
  EXPECT_EQ(track.cues[1].text, "no number, end before start");
  // A line holding only spaces does not end a block. It vanishes from the text, and what looks
  // like block 6 becomes more text of block 5.
  EXPECT_EQ(track.cues[2].text, "keeps\n6\n00:00:10,000 --> 00:00:11,000\nfolded in");
  // A mark before a time line without a number line spoils that time.
  EXPECT_TRUE(parse_srt("\xEF\xBB\xBF" "00:00:01,000 --> 00:00:02,000\nx\n").cues.empty());
  EXPECT_TRUE(parse_srt(" \n\n \n").cues.empty());
}

TEST(CaptionMotion, FromNarrationFromSrtAndNothing) {
  test::TempDir dir;
  // Calling rfind with position 0 can match only at the start, so a result of 0 means the answer
  // begins with "error: ".
  EXPECT_EQ(caption_motion_tool(dir.path(), JsonValue::object()).rfind("error: ", 0), 0u);
  EXPECT_NE(caption_motion_tool(dir.path(), JsonValue::object()).find(" (create the project first with motion_new)"),
            std::string::npos);

  ASSERT_EQ(motion_new_tool(dir.path(), {{"title", "T"}, {"type", "social-short"}, {"format", "square"}}).substr(0, 7),
            "Created");
  auto project = load_motion_project(dir.path());
  ASSERT_TRUE(project);
  project->scenes = {scene("intro", 3, std::nullopt), scene("end", 2, std::nullopt)};
  ASSERT_TRUE(save_motion_project(dir.path(), *project));
  // A marker that is not even valid JSON. If it survives the next two calls, a run without cues
  // has left the stored captions alone.
  dir.write("captions/captions.json", "earlier");
  const std::string none =
      "No captions produced — the scenes have no narration yet. Set each scene's `narration` (via write_scene) and "
      "try again.";
  EXPECT_EQ(caption_motion_tool(dir.path(), JsonValue::object()), none);
  EXPECT_EQ(caption_motion_tool(dir.path(), {{"srt", "1\nno time here\n"}}), none);
  EXPECT_EQ(dir.read("captions/captions.json"), "earlier");

  project->scenes[1].narration = "Thanks for watching";
  ASSERT_TRUE(save_motion_project(dir.path(), *project));
  // A missing, blank or non-text "srt" all lead to the narration. The silent 3-second intro still
  // takes its time, so the cue runs from 3 to 5.
  for (const JsonValue& args : {JsonValue::object(), JsonValue{{"srt", "  \n"}}, JsonValue{{"srt", 7}}}) {
    EXPECT_EQ(caption_motion_tool(dir.path(), args),
              "Generated 1 caption cue(s), saved to captions/captions.json and captions.srt. They overlay live in the "
              "preview.");
    EXPECT_EQ(dir.read("captions/captions.srt"), "1\n00:00:03,000 --> 00:00:05,000\nThanks for watching\n\n");
  }
  // Usable SubRip text wins over the narration that is still in the project, and its two cues
  // replace the single one saved before.
  EXPECT_EQ(caption_motion_tool(dir.path(), {{"srt", "1\n00:00:00,000 --> 00:00:01,000\nA\n\n2\n00:00:01,000 --> "
                                                     "00:00:02,000\nB\n"}}).substr(0, 11),
            "Generated 2");
  EXPECT_EQ(load_captions(dir.path()).cues.size(), 2u);
}
