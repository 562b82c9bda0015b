/*
 * Checks a video project and turns what it finds into a list of issues, which can then be rendered
 * as JSON or as a readable summary. The checks run from the outside in: project settings first,
 * then each scene with its elements, then ids repeated across scenes and the total runtime. They
 * append to one shared list and do not stop at the first problem, so the order of the checks is
 * the order of the report. Saving the report loads the project, runs the same checks and writes
 * the JSON below the project root.
 */
#include "motion/verify.hpp"

#include <cmath>
#include <map>
#include <set>
#include <system_error>

#include "base/fs.hpp"
#include "motion/number_text.hpp"
#include "motion/pretty_writer.hpp"
#include "motion/text_fit.hpp"
#include "base/utf8.hpp"
#include "motion/write_folder.hpp"

namespace orvek::motion {
namespace stdfs = std::filesystem;

namespace {

// Decides which elements must have words, are held to the edge margin and have their text measured
// against their box.
bool is_text_kind(const std::string& type) {
  return type == "title" || type == "text" || type == "caption" || type == "cta" || type == "callout" ||
         type == "speech-bubble";
}

// `content` when it is a string, else `text` when it is a string.
std::optional<std::string> element_text(const Element& e) {
  if (auto it = e.properties.find("content"); it != e.properties.end() && it->second.is_string()) {
    return it->second.get<std::string>();
  }
  if (auto it = e.properties.find("text"); it != e.properties.end() && it->second.is_string()) {
    return it->second.get<std::string>();
  }
  return std::nullopt;
}

// The pointer leads into the element's own property map, so it is good only while that element
// lives and the entry stays; nullptr means the key is absent.
const JsonValue* property(const Element& e, const char* key) {
  auto it = e.properties.find(key);
  return it == e.properties.end() ? nullptr : &it->second;
}

std::string whole(float v) { return fixed(v, 0); }

// Holds a reference to the caller's vector, which must outlive it. Issues stay in the order they
// are added.
struct Sink {
  std::vector<MotionIssue>& out;
  void add(Severity sev, const char* code, std::optional<std::string> scene, std::optional<std::string> element,
           std::string message, std::optional<std::string> fix) {
    out.push_back(MotionIssue{sev, code, std::move(scene), std::move(element), std::move(message), std::move(fix)});
  }
};

// Runs independent checks on one element, so a single element can produce several issues. `ids`
// must already hold the ids of the whole scene, because a reference may name an element that comes
// later in the list.
void check_element(Sink& sink, const MotionProject& p, const Scene& scene, const Element& e,
                   const std::set<std::string>& ids, const std::optional<stdfs::path>& root) {
  const float W = static_cast<float>(p.project.width);
  const float H = static_cast<float>(p.project.height);
  // The safe margin is 5% of each side: 96 and 54 pixels on a 1920 by 1080 frame.
  const float mx = 0.05f * W, my = 0.05f * H;
  const bool text_kind = is_text_kind(e.type);
  const std::optional<std::string> text = element_text(e);

  // An empty `content` string is reported even when `text` is filled, because element_text stops
  // at the first of the two that is a string.
  if (text_kind && (!text || text->empty())) {
    sink.add(Severity::Error, "empty-text", scene.id, e.id, e.type + " element '" + e.id + "' has no text",
             "set its `content`, or remove it");
  }
  if (e.type == "chart") {
    const JsonValue* data = property(e, "data");
    // Data of another JSON type, such as an object, counts as no data, just like an empty array.
    if (!data || !data->is_array() || data->empty()) {
      sink.add(Severity::Warning, "empty-chart", scene.id, e.id, "chart '" + e.id + "' has no data",
               "set its `data` to an array of {label, value} points");
    }
  }
  if (e.position) {
    const float x = e.position->x, y = e.position->y;
    // Without a size the element is treated as a point, so right equals x and bottom equals y.
    const float w = e.size ? e.size->width : 0.0f;
    const float h = e.size ? e.size->height : 0.0f;
    const float right = x + w, bottom = y + h;
    // Only a box wholly beyond an edge is off-canvas. On a frame 1920 wide, a box 100 wide at x =
    // 1930 is off-canvas, while at x = 1900 it ends at 2000 and is merely clipped. The remaining
    // placement and text checks are skipped for an off-canvas element, so it gets one error here
    // instead of a string of them.
    if (x > W || y > H || right < 0 || bottom < 0) {
      sink.add(Severity::Error, "off-canvas", scene.id, e.id,
               "element '" + e.id + "' is positioned outside the " + whole(W) + "×" + whole(H) + " frame",
               "move it back inside the canvas");
    } else {
      if (x < 0 || y < 0 || right > W || bottom > H) {
        sink.add(Severity::Warning, "clipped", scene.id, e.id,
                 "element '" + e.id + "' extends past the frame edge and will be clipped",
                 "keep the whole element within the canvas");
      }
      // Not exclusive with the clipped warning: text that crosses the frame edge gets both.
      if (text_kind && (bottom > H - my || x < mx || y < my || right > W - mx)) {
        sink.add(Severity::Warning, "outside-safe-area", scene.id, e.id,
                 "text '" + e.id + "' sits in the 5% edge margin",
                 "pull it toward the centre so it isn't cropped on some players");
      }
      // On a frame 1920 high the zone begins at 1689.6. A caption ending at 1700 is reported here
      // although it is still clear of the general margin, which begins at 1824.
      if (p.project.format == VideoFormat::Vertical && e.type == "caption" && bottom > 0.88f * H) {
        sink.add(Severity::Warning, "caption-in-ui-zone", scene.id, e.id,
                 "caption '" + e.id + "' reaches into the bottom 12% where the platform UI sits",
                 "raise captions above the bottom UI zone");
      }
      if (text_kind && text && !utf8::trim(*text).empty()) {
        // Text without a size gets an assumed box: from x to the right margin, at least 120 wide,
        // and 30% of the frame high. At x = 1800 on a frame 1920 wide only 24 would be left, so
        // 120 is used.
        const float bw = e.size ? e.size->width : std::max(0.95f * W - x, 120.0f);
        const float bh = e.size ? e.size->height : 0.3f * H;
        std::optional<float> requested;
        // The JSON library stores floats, unsigned and signed integers apart, so each is read as
        // its own type before narrowing to float. Without a numeric `fontSize`, `requested` stays
        // empty and fit_text searches for a size itself.
        if (const JsonValue* fs = property(e, "fontSize"); fs && fs->is_number()) {
          requested = fs->is_number_float() ? static_cast<float>(fs->get<double>())
                      : fs->is_number_unsigned() ? static_cast<float>(fs->get<std::uint64_t>())
                                                 : static_cast<float>(fs->get<std::int64_t>());
        }
        // Titles and calls to action are measured with the wider bold estimate, so they overflow
        // sooner than other text of the same length.
        const bool bold = e.type == "title" || e.type == "cta";
        if (fit_text(*text, bw, bh, requested, bold).overflow) {
          sink.add(Severity::Error, "text-overflow", scene.id, e.id,
                   "text '" + e.id +
                       "' doesn't fit its box even at the minimum readable size — it will render clipped past the "
                       "frame",
                   "shorten the text, widen/heighten its `size`, or split it across more elements/scenes");
        }
      }
    }
  }
  if (e.animation) {
    const float start = e.animation->start, duration = e.animation->duration;
    if (start < 0) {
      sink.add(Severity::Warning, "negative-start", scene.id, e.id,
               "animation on '" + e.id + "' starts before the scene (" + fixed(start, 2) + "s)",
               "set the animation start to 0 or later");
    }
    if (duration < 0) {
      sink.add(Severity::Error, "negative-duration", scene.id, e.id,
               "animation on '" + e.id + "' has negative duration", "give the animation a non-negative duration");
    }
    const float end = start + duration;
    // An animation may end exactly with its scene; the tiny slack forgives a float rounding step
    // in short scenes. A start of 3 with a duration of 2.5 ends at 5.5 and is reported in a 5
    // second scene.
    if (end > scene.duration + 1.1920929e-7f) {
      sink.add(Severity::Warning, "animation-overflows-scene", scene.id, e.id,
               "animation on '" + e.id + "' ends at " + fixed(end, 2) + "s but scene '" + scene.id + "' is only " +
                   fixed(scene.duration, 2) + "s",
               "shorten the animation or lengthen the scene");
    }
  }
  // Each key is checked on its own, so an element can have up to three broken references. Values
  // that are not strings are passed over, as they cannot be element ids.
  for (const char* key : {"from", "to", "target"}) {
    const JsonValue* ref = property(e, key);
    if (!ref || !ref->is_string()) continue;
    const std::string target = ref->get<std::string>();
    if (ids.count(target)) continue;
    sink.add(Severity::Error, "broken-reference", scene.id, e.id,
             "element '" + e.id + "' refers to '" + target + "' via `" + key + "`, which is not in scene '" +
                 scene.id + "'",
             std::string("point `") + key + "` at an element id that exists in this scene");
  }
  if (root) {
    if (const JsonValue* asset = property(e, "asset"); asset && asset->is_string()) {
      const std::string value = asset->get<std::string>();
      std::error_code ec;
      (void)stdfs::status(*root / value, ec);
      // A path whose status cannot be read, for instance for lack of permission, is reported as
      // missing too.
      const bool exists = !ec && stdfs::exists(*root / value, ec);
      if (!exists) {
        sink.add(Severity::Error, "missing-asset", scene.id, e.id,
                 "element '" + e.id + "' references asset '" + value + "', which is missing",
                 "add the asset under assets/, or fix the path");
      }
    }
  }
}

}  // namespace

std::string_view severity_text(Severity s) {
  switch (s) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Info: return "info";
  }
  // Reached only by a value outside the enumerators. Leaving `default` out of the switch lets
  // compilers warn when a new severity is not handled.
  return "";
}

std::string_view severity_mark(Severity s) {
  switch (s) {
    case Severity::Error: return "\u2718";
    case Severity::Warning: return "\u26A0";
    case Severity::Info: return "\u2139";
  }
  return "";
}

// Nothing found early ends the run: a project with a zero dimension still has its scenes and
// elements checked, against a frame of that size.
std::vector<MotionIssue> verify_motion_project(const MotionProject& p, const std::optional<stdfs::path>& root) {
  std::vector<MotionIssue> out;
  Sink sink{out};
  const ProjectMeta& m = p.project;
  const CanvasSize standard = standard_size(m.format);
  if (m.width != standard.width || m.height != standard.height) {
    sink.add(Severity::Warning, "dimension-mismatch", std::nullopt, std::nullopt,
             std::string(video_format_name(m.format)) + " format is normally " + std::to_string(standard.width) +
                 "×" + std::to_string(standard.height) + ", but this project is " + std::to_string(m.width) + "×" +
                 std::to_string(m.height),
             "match the dimensions to the format, or the export will letterbox");
  }
  if (m.width == 0 || m.height == 0) {
    sink.add(Severity::Error, "invalid-resolution", std::nullopt, std::nullopt, "project has a zero dimension",
             "set width and height to positive pixels");
  }
  // Both ends of the range are accepted: 1 and 120 pass, 0 and 121 are reported.
  if (m.fps == 0 || m.fps > 120) {
    sink.add(Severity::Warning, "unusual-fps", std::nullopt, std::nullopt,
             "frame rate " + std::to_string(m.fps) + " is outside the usual 1–120",
             "24, 30, or 60 fps cover almost every case");
  }

  // A sorted map, so repeated ids are reported in the same order on every run. The counts are
  // complete only after the scene loop, which is why they are read below it.
  std::map<std::string, std::size_t> scene_counts;
  for (const Scene& scene : p.scenes) {
    ++scene_counts[scene.id];
    // Tested first because NaN is neither <= 0 nor > 60 and would slip through both tests below,
    // while positive infinity would be reported as merely a long scene. A scene of exactly 60
    // seconds passes.
    if (!std::isfinite(scene.duration)) {
      sink.add(Severity::Error, "invalid-duration", scene.id, std::nullopt,
               "scene '" + scene.id + "' has no finite duration", "give the scene a positive duration in seconds");
    } else if (scene.duration <= 0) {
      sink.add(Severity::Error, "invalid-duration", scene.id, std::nullopt,
               "scene '" + scene.id + "' has non-positive duration", "give the scene a positive duration in seconds");
    } else if (scene.duration > 60) {
      sink.add(Severity::Warning, "long-scene", scene.id, std::nullopt,
               "scene '" + scene.id + "' runs " + fixed(scene.duration, 0) + "s — long enough to lose the viewer",
               "split it or tighten the narration");
    }
    if (scene.elements.empty()) {
      sink.add(Severity::Warning, "empty-scene", scene.id, std::nullopt,
               "scene '" + scene.id + "' has no elements — it will render blank",
               "add a title, visual, or character, or remove the scene");
    }
    // Filled in a pass of its own before the elements are checked, so references to later elements
    // resolve.
    std::set<std::string> ids;
    for (const Element& e : scene.elements) ids.insert(e.id);
    // Starts afresh for each scene, so the same element id in two scenes is no duplicate.
    std::map<std::string, std::size_t> element_counts;
    for (const Element& e : scene.elements) {
      ++element_counts[e.id];
      check_element(sink, p, scene, e, ids, root);
    }
    // One issue per repeated id, not per element: three elements called "logo" give a single issue
    // saying it appears 3 times.
    for (const auto& [id, count] : element_counts) {
      if (count < 2) continue;
      sink.add(Severity::Error, "duplicate-element-id", scene.id, id,
               "element id '" + id + "' appears " + std::to_string(count) + " times in scene '" + scene.id + "'",
               "element ids must be unique within a scene");
    }
  }
  for (const auto& [id, count] : scene_counts) {
    if (count < 2) continue;
    sink.add(Severity::Error, "duplicate-scene-id", id, std::nullopt,
             "scene id '" + id + "' is used " + std::to_string(count) + " times — ids must be unique",
             "rename the duplicates");
  }
  if (p.scenes.empty()) {
    sink.add(Severity::Error, "no-scenes", std::nullopt, std::nullopt, "project has no scenes",
             "add at least one scene");
  } else {
    // Scenes of 2 and 2.5 seconds give 4.5 and the note; exactly 5 does not. If a duration is NaN
    // the sum is NaN too, the comparison is false and no note is added. A project without scenes
    // never gets here, so its zero runtime is not reported on top of the missing scenes.
    float total = 0;
    for (const Scene& scene : p.scenes) total += scene.duration;
    if (total < 5) {
      sink.add(Severity::Info, "short-video", std::nullopt, std::nullopt,
               "total runtime is " + fixed(total, 1) + "s — very short", std::nullopt);
    }
  }
  return out;
}

// Optional fields are left out when they have no value, not written as null, so a reader must
// expect `scene`, `element` and `fix` to be absent. Without issues the array is still written,
// empty.
std::string verification_report_text(const std::vector<MotionIssue>& issues) {
  PrettyWriter w;
  w.begin_object();
  w.key("issues");
  w.begin_array();
  for (const auto& issue : issues) {
    w.element();
    w.begin_object();
    w.key("severity");
    w.string(severity_text(issue.severity));
    w.key("ziru");
    w.string(issue.ziru);
    if (issue.scene) {
      w.key("scene");
      w.string(*issue.scene);
    }
    if (issue.element) {
      w.key("element");
      w.string(*issue.element);
    }
    w.key("message");
    w.string(issue.message);
    if (issue.fix) {
      w.key("fix");
      w.string(*issue.fix);
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

Result<std::vector<MotionIssue>> write_verification_report(const stdfs::path& root) {
  auto project = load_motion_project(root);
  if (!project) return make_error(project.error());
  std::vector<MotionIssue> issues = verify_motion_project(project.value(), root);
  // write_project_file checks the folder again, but its result is dropped below. Asking here first
  // is what lets a refused folder reach the caller as an error, in place of the issues.
  auto folder = project_write_folder(root, "verification");
  if (!folder) return std::move(folder).take_error();
  // The report is a convenience copy; the answer stands without it.
  (void)write_project_file(root, "verification/latest-report.json", verification_report_text(issues));
  return issues;
}

// Counts first, then one entry per issue in list order, with the fix on a line of its own. An
// issue for element "logo" in scene "intro" is marked [intro/logo], one for the scene alone
// [intro], and a project-wide one has no brackets.
std::string format_verification_summary(const std::vector<MotionIssue>& issues) {
  if (issues.empty()) return "Motion verification: passed — no issues.";
  std::size_t errors = 0, warnings = 0, infos = 0;
  for (const auto& i : issues) {
    if (i.severity == Severity::Error) ++errors;
    else if (i.severity == Severity::Warning) ++warnings;
    else ++infos;
  }
  std::string out = "Motion verification: " + std::to_string(errors) + " error(s), " + std::to_string(warnings) +
                    " warning(s), " + std::to_string(infos) + " info.\n";
  for (const auto& i : issues) {
    out += "  " + std::string(severity_mark(i.severity)) + " " + i.ziru;
    if (i.scene && i.element) out += " [" + *i.scene + "/" + *i.element + "]";
    else if (i.scene) out += " [" + *i.scene + "]";
    out += ": " + i.message + "\n";
    if (i.fix) out += "      \u21B3 " + *i.fix + "\n";
  }
  return out;
}

}  // namespace orvek::motion
