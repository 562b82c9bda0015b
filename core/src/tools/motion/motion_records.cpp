// The Motion tools, which work on the video project in the project folder.
// Their handlers are in the motion area.
#include "base/utf8.hpp"
#include "motion/audio_tools.hpp"
#include "motion/brand_kit.hpp"
#include "motion/captions.hpp"
#include "motion/motion_tools.hpp"
#include "motion/narration.hpp"
#include "motion/render_tools.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_paths.hpp"
#include "tools/tool_families.hpp"
#include "tools/tool_schema.hpp"

namespace orvek::tools {

using namespace schema;
using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// The Motion imports bring files in under the same rule as read_file: a
// copy in the project would otherwise make any file readable.
motion::ReadRule read_rule(const ToolContext& c) {
  // The lambda holds the context by reference, not a copy, so the rule is good only while that
  // call's ToolContext lives. Both users, import_voiceovers and voice_motion... as well as
  // music_motion, build it inside their `run` and hand it straight to the handler; storing it for
  // later would leave it dangling. Each path is resolved against the project root, with the
  // attached files as the extra scope.
  return [&c](std::string_view path) { return resolve_read_path(c.root, path, ReadScope{c.attached_files}); };
}

// The schema of one whole scene, used by write_scene as its single argument. `name`, `narration`
// and `background` may be left out; `id`, `duration` and `elements` may not.
JsonValue scene_schema() {
  // `background` and the entries of `elements` are typed as bare objects, so the schema says
  // nothing of their fields. The model learns the element kinds and their keys from write_scene's
  // description, which has to change along with them.
  return object_prop({{"id", string_prop()},
                      {"name", string_prop()},
                      {"duration", number_prop("Seconds on screen.")},
                      {"narration", string_prop()},
                      {"background", typed("object")},
                      {"elements", array_prop(typed("object"))}},
                     {"id", "duration", "elements"}, "A full Motion scene object.");
}

// The complete parameter object of narrate_motion, not a single property as scene_schema gives.
// Nothing in it is required: a call with no arguments is valid and asks for every scene that has a
// line.
JsonValue narrate_schema() {
  JsonValue narrate = params({{"scene", string_prop("One scene id; omit to narrate every scene that has a line.")},
                              {"voice", string_prop("An installed voice's name; omit for the chosen one.")},
                              {"replace", boolean_prop("Re-speak scenes that already have audio (default false).")}});
  narrate["required"] = JsonValue::array();  // present and empty, unlike every other optional-only tool
  return narrate;
}

// The id sits one level down, inside `scene`, so it has to be dug out by hand. The label is built
// from the input as it came: when the input is not an object or has no `scene`, the id stays empty
// and the label ends after "scene ".
std::string scene_label(const JsonValue& input) {
  std::string id;
  if (input.is_object()) {
    const auto scene = input.find("scene");
    // The test against end() must come before the dereference, since a call may lack `scene`.
    if (scene != input.end()) id = string_arg(*scene, "id");
  }
  return "🎬 Writing scene " + id;
}

// An empty or blank `file` means removal, the same reading as in music_targets, so that label and
// announced writes agree. Trimming serves only this test; the label shows the words as given.
std::string music_label(const JsonValue& input) {
  const std::string file = string_arg(input, "file");
  if (utf8::trim(file).empty()) return "🎵 Removing the music bed";
  return "🎵 Scoring the video with " + file;
}

// The files a Motion tool writes are fixed names inside the project, or
// names taken from a file the call points at; the gate sees them all.
std::filesystem::path audio_copy(std::string_view prefix, const std::string& file) {
  // Only the last part of `file` is kept, whatever folders stand before it, and the prefix is put
  // directly in front of it. With prefix "intro-" and file "takes/one.wav" the result is
  // "assets/audio/intro-one.wav".
  return std::filesystem::path("assets/audio") / (std::string(prefix) + std::filesystem::path(file).filename().string());
}

// The project file is listed for each call, since the clip is attached to a scene there. A
// relative or empty `file` adds nothing more; an absolute one adds its copy. On a POSIX system,
// scene "intro" with "/tmp/take.wav" gives "motion.project.json" and
// "assets/audio/intro-take.wav".
std::vector<std::filesystem::path> voice_targets(const std::filesystem::path&, const JsonValue& input) {
  std::vector<std::filesystem::path> out{"motion.project.json"};
  // Trimmed before the test below, because a leading space would make an absolute path look
  // relative and its copy would go unlisted.
  const std::string file(utf8::trim(string_arg(input, "file")));
  // A clip from outside the project is copied in under the scene's name.
  if (std::filesystem::path(file).is_absolute()) {
    // This name has to stay in step with the one the voice handler gives the copy; otherwise the
    // gate would judge a different file from the one written.
    out.push_back(audio_copy(std::string(utf8::trim(string_arg(input, "scene"))) + "-", file));
  }
  return out;
}

// Unlike voice_targets, a relative path also adds a copy here: "music/bed.mp3" gives
// "assets/audio/bed.mp3" with no prefix, since the track belongs to the whole video and not to a
// scene. An empty or blank `file` removes the music and leaves only the project file to write.
std::vector<std::filesystem::path> music_targets(const std::filesystem::path&, const JsonValue& input) {
  std::vector<std::filesystem::path> out{"motion.project.json"};
  const std::string file(utf8::trim(string_arg(input, "file")));
  if (!file.empty()) out.push_back(audio_copy("", file));
  return out;
}

// Lists the video and also the HTML preview, whatever name is given. A blank `file` falls back to
// "final-video.mp4", the default the tool's schema promises, so the two must change together.
std::vector<std::filesystem::path> render_targets(const std::filesystem::path&, const JsonValue& input) {
  const std::string given(utf8::trim(string_arg(input, "file")));
  // The path operator drops its left side when the right one is absolute: "clip.mp4" becomes
  // "output/clip.mp4", while "/tmp/clip.mp4" on a POSIX system stays as it is. The gate is thus
  // shown the absolute place and not one under output/.
  return {std::filesystem::path("output") / (given.empty() ? std::string("final-video.mp4") : given),
          "output/preview.html"};
}

}  // namespace

// Adds the Motion tools one by one. Each entry joins what the model reads (`definition`) to the
// handler (`run`), the files announced to the gate (`writes`) and the line shown to the user
// (`label`). The numbers given to in_motion run from 1 to 12, each used once, and do not follow
// the order of the calls below, so a new tool needs a number of its own. The OS words go unused
// because no text here depends on the system.
void register_motion_tools(protocol::ToolRegistry& registry, const platform::OsWords&) {
  const auto motion = protocol::only(ToolSet::Motion);
  // Shared by write_scene and import_voiceovers, which announce the project file and nothing else.
  const auto project_file = protocol::fixed_paths({"motion.project.json"});
  const JsonValue scene = scene_schema();
  const JsonValue narrate = narrate_schema();
  // The project file is announced together with the brief. All three arguments are required, and
  // the tool's own argument_texts function words the complaints about them.
  registry.add(
      {.definition = definition(
           "motion_new",
           "Create a new Orvek Ziru Motion video project in the workspace: scaffolds the project folders and a starter "
           "motion.project.json. Call this ONCE at the start of a new video. `type` is the video kind; `format` is the "
           "aspect (vertical for shorts, horizontal for landscape, square for feed).",
           params({{"title", string_prop()},
                   {"type", enum_prop({"sketch-explainer", "product-tutorial", "social-short", "presentation-video"})},
                   {"format", enum_prop({"vertical", "horizontal", "square"})}},
                  {"title", "type", "format"})),
       .place = protocol::in_motion(1),
       .sets = motion,
       .run = [](const ToolContext& c) { return motion::motion_new_tool(c.root, c.input); },
       .writes = protocol::fixed_paths({"motion.project.json", "script/brief.md"}),
       .label = protocol::arg_label("🎬 Creating video project \"", "title", "\""),
       .argument_texts = motion::motion_new_argument_error});
  // The one entry with no `writes`, and the one marked as an observation. The two belong together:
  // if this handler ever came to write a file, both would have to change.
  registry.add(
      {.definition = definition(
           "motion_status",
           "Show the current video project's outline: each scene's id, name, duration and element count, the total "
           "runtime, and the last verification result. Use it before a revision so you edit only what needs changing "
           "rather than rebuilding the project.",
           params({})),
       .place = protocol::in_motion(2),
       .sets = motion,
       .run = [](const ToolContext& c) { return motion::motion_status_tool(c.root); },
       .label = protocol::fixed_label("🎞 Reading the video outline"),
       .observation = true});
  // One call carries one scene, and the id decides between replacing and appending, so a changed
  // id adds a scene instead of renaming the old one.
  registry.add(
      {.definition = definition(
           "write_scene",
           "Add or replace ONE scene in the video project, by its `id`. Pass the full scene object (id, name, duration, "
           "optional narration, background, and elements). If a scene with that id exists it is replaced (this is how "
           "you regenerate or shorten a single scene without touching the others); otherwise it is appended. Elements "
           "are the structured components — each needs a unique `id` and a `type`: text, title, caption, cta, callout, "
           "sketch-character, image, chart (with `data` [{label,value}] and `chartKind` bar|line), browser-frame (with "
           "a `url` and optional screenshot `asset`), device-frame, cursor. For a sketch explainer prefer the "
           "HAND-DRAWN kinds: sketch-arrow (from/to), sketch-rect (optional `fill`), sketch-circle, sketch-line, "
           "sketch-underline, sketch-highlight, checkmark, cross. Each takes a `position` {x,y}, usually a `size` "
           "{width,height}, and an optional `animation` {type,start,duration}. Positions are in pixels from the "
           "top-left of the frame. Keep text inside the safe area (a 5% margin) and, on vertical, keep captions out of "
           "the bottom 12%.",
           params({{"scene", scene}}, {"scene"})),
       .place = protocol::in_motion(4),
       .sets = motion,
       .run = [](const ToolContext& c) { return motion::write_scene_tool(c.root, c.input); },
       .writes = project_file,
       .label = scene_label,
       .argument_texts = motion::write_scene_argument_error});
  // It reads the whole project but is not an observation, because it leaves its report in
  // verification/latest-report.json.
  registry.add(
      {.definition = definition(
           "verify_motion",
           "Run the Motion verification engine over the whole project and return the issues: off-safe-area or "
           "off-canvas elements, empty text, text that won't fit its box even at the smallest readable size "
           "(`text-overflow` — the fix is a shorter string, a bigger `size`, or splitting it across more elements; the "
           "renderer already wraps and shrinks text to its box, so this only fires when no font size makes it fit), "
           "animation timing that overflows a scene, broken from/to references, missing assets, bad durations. Treat "
           "any ERROR like a broken build — fix the offending scene with write_scene and re-verify until it passes. Do "
           "this before telling the user the video is done.",
           params({})),
       .place = protocol::in_motion(5),
       .sets = motion,
       .run = [](const ToolContext& c) { return motion::verify_motion_tool(c.root); },
       .writes = protocol::fixed_paths({"verification/latest-report.json"}),
       .label = protocol::fixed_label("🧪 Verifying the video")});
  // Two files are announced: the kit itself and the project file. Only `name` is required, so a
  // kit may set a few of the colours and leave out the rest.
  registry.add(
      {.definition = definition(
           "brand_motion",
           "Define or update the project's brand kit (§13) and apply it: colours, a font, caption colours, and an "
           "optional watermark, saved to theme/brand-theme.json. The kit informs rendering — it fills in a text colour, "
           "font, themed background, and watermark only where a scene hasn't set its own — so applying a brand "
           "recolours the video WITHOUT changing its message. Give a scene `background: {\"type\":\"theme\"}` to let it "
           "inherit the brand ground. Colours are CSS (e.g. #DC8D1F).",
           params({{"name", string_prop("The brand kit's name.")},
                   {"background", string_prop()},
                   {"text", string_prop()},
                   {"primary", string_prop()},
                   {"accent", string_prop()},
                   {"font_family", string_prop("A CSS font stack.")},
                   {"caption_background", string_prop()},
                   {"caption_text", string_prop()},
                   {"watermark", string_prop("Optional corner watermark text.")}},
                  {"name"})),
       .place = protocol::in_motion(11),
       .sets = motion,
       .run = [](const ToolContext& c) { return motion::brand_motion_tool(c.root, c.input); },
       .writes = protocol::fixed_paths({"theme/brand-theme.json", "motion.project.json"}),
       .label = protocol::arg_label("🎨 Applying brand kit \"", "name", "\""),
       .argument_texts = protocol::needs_text({{{"name"}, "error: a brand kit needs a `name`", true}})});
  // The recordings already lie in assets/audio/, so no copies are announced, only the project
  // file, where clips and scene durations change. The read rule still goes along, since the
  // handler opens files.
  registry.add(
      {.definition = definition(
           "import_voiceovers",
           "Attach the user's own voice recordings from assets/audio/ to the scenes and time each scene to its clip. "
           "Files are matched to scenes either by the scene's id (intro.m4a) or by position (01.wav, scene-2.mp3). Any "
           "common audio format works. Scenes that already have a clip are left alone unless `replace` is true, so that "
           "re-running after one more recording does not disturb the ones already done. Use it if the user says they "
           "have recorded narration themselves — it needs no account and costs nothing.",
           params({{"replace", boolean_prop("Re-attach and re-time scenes that already have a clip.")}})),
       .place = protocol::in_motion(3),
       .sets = motion,
       .run = [](const ToolContext& c) { return motion::import_voiceovers_reply(c.root, c.input, read_rule(c)); },
       .writes = project_file,
       .label = protocol::fixed_label("🎙 Attaching your recordings")});
  // The announced files depend on the call, as the copy's name is made from `scene` and `file`;
  // hence a function for `writes` and not a fixed list. Each of the two required arguments has its
  // own error text.
  registry.add(
      {.definition = definition(
           "voice_motion",
           "Attach a voice-over audio clip to a scene (§8). Give the scene id and the path to an audio file "
           "(wav/mp3/m4a); the clip is copied into assets/audio/, its real duration is measured, and — unless you pass "
           "align=false — the scene's duration is set to match the voice-over so the visuals fit the narration. After "
           "changing timings, run caption_motion again so captions stay aligned. On export the clips are mixed into the "
           "MP4. Needs FFmpeg.",
           params({{"scene", string_prop("The scene id to voice.")},
                   {"file", string_prop("Path to the audio clip.")},
                   {"align", boolean_prop("Set the scene duration to the clip's duration (default true).")}},
                  {"scene", "file"})),
       .place = protocol::in_motion(9),
       .sets = motion,
       .run = [](const ToolContext& c) { return motion::voice_motion_tool(c.root, c.input, read_rule(c)); },
       .writes = voice_targets,
       .label = protocol::arg_label("🎙 Voicing scene ", "scene"),
       .argument_texts = protocol::needs_text({{{"scene"}, "error: `scene` (the scene id) is required"},
                                              {{"file"}, "error: `file` (the audio clip path) is required"}})});
  // `file` is required, yet no argument_texts is set: an empty `file` is a valid call that takes
  // the music away, and a check for missing text would stand in its way.
  registry.add(
      {.definition = definition(
           "music_motion",
           "Put a music bed under the whole video. Give the path to an audio file: it is copied into assets/audio/, "
           "looped to the runtime, faded in and out, and, unless you pass duck=false, pulled down automatically "
           "wherever a scene has narration, so the voice stays on top. A track serves the whole video: a bed that "
           "restarts at every cut is a series of interruptions rather than a soundtrack. `gain` is 0.0-1.0 and "
           "defaults to 0.18, deliberately low, because music in an explainer is there so the silence does not feel "
           "like a fault. An empty file path removes the music.",
           params({{"file", string_prop("Path to the music file; empty removes it.")},
                   {"gain", number_prop("0.0-1.0, default 0.18.")},
                   {"duck", boolean_prop("Duck under narration (default true).")}},
                  {"file"})),
       .place = protocol::in_motion(8),
       .sets = motion,
       .run = [](const ToolContext& c) { return motion::music_motion_tool(c.root, c.input, read_rule(c)); },
       .writes = music_targets,
       .label = music_label});
  // Both caption files are announced whether the captions are generated or imported from `srt`.
  // Captions follow the scene timeline, so tools that retime scenes, such as voice_motion and
  // narrate_motion, should run before this one.
  registry.add(
      {.definition = definition(
           "caption_motion",
           "Generate editable captions for the video from each scene's narration, aligned to the scene timeline, and "
           "save them (captions/captions.json plus a captions.srt sidecar). The preview overlays them live — captions "
           "stay editable data, never burned into the render. Optionally pass `srt` to import an existing SRT instead "
           "of generating. Do this after the scenes and their narration are set.",
           params({{"srt", string_prop("Optional: import this SRT text instead of generating from narration.")}})),
       .place = protocol::in_motion(7),
       .sets = motion,
       .run = [](const ToolContext& c) { return motion::caption_motion_tool(c.root, c.input); },
       .writes = protocol::fixed_paths({"captions/captions.json", "captions/captions.srt"}),
       .label = protocol::fixed_label("💬 Generating captions")});
  // The narration folder is announced as a whole, since the number of clips depends on the scenes
  // and is not known from the input. No read rule is passed, because no argument names a file to
  // bring in.
  registry.add(
      {.definition = definition(
           "narrate_motion",
           "Speak the scenes' own `narration` lines and attach the audio (§8). Synthesis runs on this machine with an "
           "installed voice — offline, and it costs nothing — so this is the normal way to give a video a voice-over "
           "when the user has not recorded one. Each narrated scene is retimed to its clip, so run caption_motion "
           "afterwards to realign captions. Scenes that already have audio are left alone unless you pass "
           "replace=true, because a recording the user made themselves must never be overwritten. If no voice is "
           "installed the tool says so: the user installs one with /voice add.",
           narrate),
       .place = protocol::in_motion(10),
       .sets = motion,
       .run = [](const ToolContext& c) { return motion::narrate_motion_tool(c.root, c.input); },
       .writes = protocol::fixed_paths({"motion.project.json", std::string(motion::kNarrationFolder)}),
       .label = protocol::fixed_label("🎙 Speaking the narration")});
  // output/preview.html is also among the files render_motion announces, so an export may replace
  // the preview made here. `open` bears on the browser only and does not change the announced
  // file.
  registry.add(
      {.definition = definition(
           "preview_motion",
           "Render the video project to a self-contained, watchable HTML preview (output/preview.html) and open it in "
           "the browser. The preview plays every scene on its real timeline with its animations, a safe-area toggle, "
           "and a scrubber. Use it to SEE the result — after building the scenes and once verification passes — and "
           "after a revision so the user can watch the change.",
           params({{"open", boolean_prop("Open the preview in the browser (default true).")}})),
       .place = protocol::in_motion(6),
       .sets = motion,
       .run = [](const ToolContext& c) { return motion::preview_motion_tool(c.root, c.input); },
       .writes = protocol::fixed_paths({"output/preview.html"}),
       .label = protocol::fixed_label("🎞 Rendering the video preview")});
  // The last place in the sequence, and the only handler here that is given the call's cancel
  // flag.
  registry.add(
      {.definition = definition(
           "render_motion",
           "Export the video to a real MP4 (output/final-video.mp4): H.264 + AAC at the project's resolution and frame "
           "rate, with captions and the brand burned in. This is the final deliverable — do it once the video verifies "
           "clean and previews well. Needs FFmpeg installed; it will say so if it's missing. (The MP4 is a "
           "settled-frame cut of the storyboard; in-scene motion plays in the live preview.)",
           params({{"file", string_prop("Output file name (default final-video.mp4).")}})),
       .place = protocol::in_motion(12),
       .sets = motion,
       .run =
           [](const ToolContext& c) {
             motion::ExportOptions options;
             // A pointer to the call's own flag, so that a cancel raised while the export runs can
             // be seen through it. It must not be kept beyond this call, as the flag belongs to
             // the context.
             options.cancel = &c.cancel;
             return motion::render_motion_tool(c.root, c.input, options);
           },
       .writes = render_targets,
       .label = protocol::fixed_label("🎬 Exporting the video to MP4")});
}

}  // namespace orvek::tools
