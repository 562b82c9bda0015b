/*
 * Turns the JSON of the caption file into cues by walking it once with a `TextCursor`.
 * `load_caption_cues` fetches the text, `read_caption_cues_text` finds the "cues" array and
 * `read_cue` reads its elements. A fault is raised with `fail` and caught as `ReadFailure` at the
 * top, so one bad cue empties the whole list.
 */
#include "motion/caption_cues.hpp"

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "motion/json_cursor.hpp"

namespace orvek::motion {

namespace {

float number_of(TextCursor& c) {
  if (c.peek() != Kind::Number) c.fail("number expected");
  return static_cast<float>(c.number_value().d);
}

CaptionCue read_cue(TextCursor& c) {
  if (c.peek() != Kind::Object) c.fail("cue expected");
  c.begin_object();
  CaptionCue cue;
  bool start = false, end = false, text = false;
  std::string key;
  while (c.next_key(key)) {
    if (key == "start" || key == "end") {
      // One branch serves both times; the reference picks the flag to test and set.
      bool& seen = key == "start" ? start : end;
      if (seen) c.fail("duplicate");
      seen = true;
      (key == "start" ? cue.start : cue.end) = number_of(c);
    } else if (key == "text") {
      if (text) c.fail("duplicate");
      text = true;
      if (c.peek() != Kind::String) c.fail("text expected");
      cue.text = c.string_value();
    } else {
      c.skip();
    }
  }
  // The order of the keys is free, so completeness can be judged only after the last one.
  if (!start || !end || !text) c.fail("missing");
  return cue;
}

}  // namespace

std::vector<CaptionCue> read_caption_cues_text(std::string_view text) {
  if (!utf8::is_valid(text)) return {};
  try {
    TextCursor c(text);
    if (c.peek() != Kind::Object) return {};
    c.begin_object();
    std::vector<CaptionCue> cues;
    bool seen = false;
    std::string key;
    while (c.next_key(key)) {
      if (key != "cues") {
        c.skip();
        continue;
      }
      // A second "cues" key makes the file malformed; the lists are not joined.
      if (seen) return {};
      seen = true;
      if (c.peek() != Kind::Array) return {};
      c.begin_array();
      while (c.next_element()) cues.push_back(read_cue(c));
    }
    c.end();
    return cues;
  } catch (const ReadFailure&) {
    return {};
  }
}

std::vector<CaptionCue> load_caption_cues(const std::filesystem::path& root) {
  auto text = fs::read_file(root / "captions" / "captions.json");
  if (!text.ok()) return {};
  return read_caption_cues_text(text.value());
}

}  // namespace orvek::motion
