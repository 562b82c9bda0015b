/*
 * Makes the caption track of a video, either from the scenes' narration or from SRT text, and
 * stores it as JSON and SRT. `caption_motion_tool` picks the source: a non-blank `srt` argument
 * goes through `parse_srt`, otherwise `captions_from_narration` spreads the spoken words over the
 * scene times. `save_captions` then writes both files, of which `load_captions` reads back only
 * the JSON. Times are seconds from the start of the video.
 */
#include "motion/captions.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "motion/number_text.hpp"
#include "motion/pretty_writer.hpp"
#include "motion/project.hpp"
#include "motion/write_folder.hpp"

namespace orvek::motion {
namespace stdfs = std::filesystem;

namespace {

// JSON has no way to write infinity or not-a-number.
std::string time_json(float v) { return std::isfinite(v) ? json_f32(v) : std::string("null"); }

// Seconds to whole milliseconds and back, in single precision.
float to_millis(float v) { return std::round(v * 1000.0f) / 1000.0f; }

// Pads to two digits but does not cut longer values, so 100 hours stay "100".
std::string two(std::uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// The words are views into `text`, which must outlive them. A run of white space counts as one
// break, so no word is empty; `start` is npos while between words.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < text.size()) {
    std::size_t len = 0;
    const char32_t cp = utf8::decode_at(text, pos, &len);
    if (utf8::is_white_space(cp)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += len;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// Empty parts are kept: "1::2" split on ":" gives "1", "" and "2". Text without the separator
// comes back as one part. `sep` must not be empty, or the search would never move on.
std::vector<std::string_view> split_on(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(sep, from);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(from, at - from));
    from = at + sep.size();
  }
  parts.push_back(text.substr(from));
  return parts;
}

// A decimal number filling the whole text: optional sign, digits, optional
// exponent; no blanks.
std::optional<float> read_f32(std::string_view text) {
  // `from_chars` takes no leading "+", so it is removed here. The second sign is then refused by
  // hand, as "+-5" would otherwise read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // Requiring the end of the text refuses leftovers, as in "5s".
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string captions_json(const CaptionTrack& track) {
  PrettyWriter w;
  w.begin_object();
  w.key("cues");
  w.begin_array();
  for (const auto& cue : track.cues) {
    w.element();
    w.begin_object();
    w.key("start");
    w.raw(time_json(cue.start));
    w.key("end");
    w.raw(time_json(cue.end));
    w.key("text");
    w.string(cue.text);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::optional<CaptionTrack> read_captions_json(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::nullopt;
  const Json& doc = parsed.value();
  if (!doc.is_object()) return std::nullopt;
  CaptionTrack track;
  const auto cues = doc.find("cues");
  // An object without "cues" is a valid, empty track, whereas a wrong type anywhere in the cues
  // gives no track at all.
  if (cues == doc.end()) return track;
  if (!cues->is_array()) return std::nullopt;
  for (const auto& item : *cues) {
    if (!item.is_object()) return std::nullopt;
    const auto start = item.find("start");
    const auto end = item.find("end");
    const auto words = item.find("text");
    if (start == item.end() || end == item.end() || words == item.end()) return std::nullopt;
    if (!start->is_number() || !end->is_number() || !words->is_string()) return std::nullopt;
    track.cues.push_back({start->get<float>(), end->get<float>(), words->get<std::string>()});
  }
  return track;
}

CaptionTrack load_captions(const stdfs::path& project_root) {
  auto text = read_project_text_file(project_root, stdfs::path("captions") / "captions.json");
  if (!text) return {};
  return read_captions_json(text.value()).value_or(CaptionTrack{});
}

Status save_captions(const stdfs::path& project_root, const CaptionTrack& track) {
  // The JSON goes first; if it cannot be written, the SRT file is not touched.
  if (auto st = write_project_file(project_root, "captions/captions.json", captions_json(track)); !st) return st;
  return write_project_file(project_root, "captions/captions.srt", write_srt(track));
}

std::string srt_time(float seconds) {
  if (!(seconds > 0.0f)) seconds = 0.0f;  // negative and not-a-number
  const float scaled = std::round(seconds * 1000.0f);
  // The largest 64-bit value rounds up to 2^64 as a float, which does not fit the integer type.
  // Hence the test with >= before the cast, whose result would be undefined.
  constexpr float kMax = static_cast<float>(std::numeric_limits<std::uint64_t>::max());
  const std::uint64_t ms =
      scaled >= kMax ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(scaled);
  std::string millis = std::to_string(ms % 1000);
  millis.insert(0, 3 - millis.size(), '0');
  // Worked through, 3725.5 s is 3725500 ms: 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and
  // 500 ms, written "01:02:05,500".
  return two(ms / 3'600'000) + ":" + two((ms / 60'000) % 60) + ":" + two((ms / 1000) % 60) + "," + millis;
}

std::string write_srt(const CaptionTrack& track) {
  std::string out;
  std::size_t n = 0;
  for (const auto& cue : track.cues) {
    out += std::to_string(++n) + "\n" + srt_time(cue.start) + " --> " + srt_time(cue.end) + "\n" + cue.text + "\n\n";
  }
  return out;
}

CaptionTrack captions_from_narration(const MotionProject& project) {
  CaptionTrack track;
  float t = 0.0f;
  for (const auto& scene : project.scenes) {
    const float d = scene.duration;
    const float s = t;
    const float e = t + d;
    // Moved on before the scene can be skipped, so one without narration still takes its time and
    // later cues stay in step.
    t = e;
    if (!scene.narration) continue;
    const auto words = split_words(utf8::trim(*scene.narration));
    if (words.empty()) continue;

    std::vector<std::string> phrases;
    std::string phrase;
    std::size_t phrase_chars = 0;
    // Fills phrases word by word up to `kPhraseLimit`, counted in characters and not bytes; the 1
    // in the sum is the joining space. A single word longer than the limit is not cut but gets a
    // phrase to itself.
    for (const auto word : words) {
      const std::size_t chars = utf8::char_count(word);
      if (phrase.empty()) {
        phrase = word;
        phrase_chars = chars;
      } else if (phrase_chars + 1 + chars > kPhraseLimit) {
        phrases.push_back(std::move(phrase));
        phrase = word;
        phrase_chars = chars;
      } else {
        phrase += ' ';
        phrase += word;
        phrase_chars += 1 + chars;
      }
    }
    // The last phrase is still open after the loop. It cannot be empty, because there was at least
    // one word.
    phrases.push_back(std::move(phrase));

    std::vector<float> weights;
    float total = 0.0f;
    for (const auto& p : phrases) {
      // A phrase's share of the scene follows its length in characters. The minimum of 1 keeps the
      // total, used as a divisor below, above zero.
      weights.push_back(static_cast<float>(std::max<std::size_t>(1, utf8::char_count(p))));
      total += weights.back();
    }
    float start = s;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
      // For a 10 s scene starting at 5 s with phrases of 30 and 10 characters, the first ends at
      // 30 / 40 * 10 + 5 = 12.5 s. The last takes the scene's end directly, so rounding in the
      // shares cannot leave a gap or an overlap there.
      const float end = i + 1 == phrases.size() ? e : (weights[i] / total) * d + start;
      track.cues.push_back({to_millis(start), to_millis(end), std::move(phrases[i])});
      // Carries the unrounded time on, so rounding to milliseconds does not add up from cue to
      // cue.
      start = end;
    }
  }
  return track;
}

// Accepts hours, minutes and seconds or just the last two, with a comma or a dot before the
// fraction. "1:02,5" splits into 1 and 02 plus the fraction "5", giving 60 + 2 + 0.5 = 62.5.
std::optional<float> parse_srt_time(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  const std::size_t dot = s.find('.');
  const std::string main = s.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "0" : s.substr(dot + 1);
  const auto parts = split_on(main, ":");
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  std::vector<float> values;
  for (const auto part : parts) {
    const auto v = read_f32(part);
    if (!v) return std::nullopt;
    values.push_back(*v);
  }
  const float hours = parts.size() == 3 ? values[0] : 0.0f;
  // Counted from the end, so the same line works with and without hours.
  const float minutes = values[values.size() - 2];
  const float seconds = values.back();
  float frac = 0.0f;
  if (!fraction.empty()) {
    // Read behind "0." so that leading zeros keep their weight: "050" is 0.05 and not 50.
    const std::string whole = "0." + fraction;
    const auto v = read_f32(whole);
    if (!v) return std::nullopt;
    frac = *v;
  }
  return ((hours * 3600.0f + minutes * 60.0f) + seconds) + frac;
}

CaptionTrack parse_srt(std::string_view text) {
  std::string unified;
  unified.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Blocks are split at two line feeds in a row, which text with CRLF line ends would not
    // contain. A carriage return standing alone is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    unified += text[i];
  }
  CaptionTrack track;
  for (const auto block : split_on(unified, "\n\n")) {
    const auto lines = split_on(block, "\n");
    std::size_t i = 0;
    // Moves the shared index `i` past the line it returns, so the text loop further down starts
    // right after the time line.
    auto next_non_blank = [&]() -> std::optional<std::string_view> {
      while (i < lines.size() && utf8::is_blank(lines[i])) ++i;
      if (i == lines.size()) return std::nullopt;
      return utf8::trim(lines[i++]);
    };
    auto first = next_non_blank();
    if (!first) continue;
    std::optional<std::string_view> time_line = first;
    // The cue number is optional: if the first line already holds the arrow, it is the time line
    // itself.
    if (first->find("-->") == std::string_view::npos) time_line = next_non_blank();
    if (!time_line) continue;
    const std::size_t arrow = time_line->find("-->");
    if (arrow == std::string_view::npos) continue;
    const auto start = parse_srt_time(utf8::trim(time_line->substr(0, arrow)));
    const auto end = parse_srt_time(utf8::trim(time_line->substr(arrow + 3)));
    // A block that cannot be read is dropped on its own and the following blocks are still taken.
    if (!start || !end) continue;
    std::string joined;
    for (; i < lines.size(); ++i) {
      if (utf8::is_blank(lines[i])) continue;
      if (!joined.empty()) joined += '\n';
      joined += lines[i];
    }
    const std::string_view cue_text = utf8::trim(joined);
    if (cue_text.empty()) continue;
    track.cues.push_back({*start, *end, std::string(cue_text)});
  }
  return track;
}

std::string caption_motion_tool(const stdfs::path& root, const JsonValue& args) {
  // The project must load even when SRT text is given, though its scenes are then not used.
  auto loaded = load_motion_project(root);
  if (!loaded) return "error: " + loaded.error() + " (create the project first with motion_new)";
  const JsonValue* srt = nullptr;
  if (args.is_object()) {
    const auto it = args.find("srt");
    if (it != args.end() && it->is_string() && !utf8::is_blank(it->get_ref<const std::string&>())) srt = &*it;
  }
  const CaptionTrack track = srt ? parse_srt(srt->get_ref<const std::string&>()) : captions_from_narration(loaded.value());
  // Returns before saving, so captions stored earlier survive a call that produces none.
  if (track.cues.empty()) {
    return "No captions produced — the scenes have no narration yet. Set each scene's `narration` (via write_scene) "
           "and try again.";
  }
  if (auto st = save_captions(root, track); !st) return "error: could not save captions: " + st.error();
  return "Generated " + std::to_string(track.cues.size()) +
         " caption cue(s), saved to captions/captions.json and captions.srt. They overlay live in the preview.";
}

}  // namespace orvek::motion
