// The records of the Motion tools that work on the video project.
#include "base/utf8.hpp"
#include "motion/audio_tools.hpp"
#include "motion/brand_kit.hpp"
#include "motion/captions.hpp"
#include "motion/motion_tools.hpp"
#include "motion/render_tools.hpp"
#include "tools/registry.hpp"
#include "tools/tool_paths.hpp"
#include "tools/tool_families.hpp"

namespace orvek::tools {

using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// Reads a string argument leniently: input that is no object, a missing key and a value of another
// type give an empty string, so a label can be built from malformed arguments. With key "id",
// {"id": "intro"} gives intro and {"id": 3} gives an empty string.
std::string text_of(const JsonValue& input, std::string_view key) {
  if (!input.is_object()) return {};
  const auto it = input.find(std::string(key));
  return it != input.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The Motion imports bring files in under the same rule as read_file: a
// copy in the project would otherwise make any file readable.
motion::ReadRule read_rule(const ToolContext& c) {
  // Holds the context by reference, so the rule may be used only while that ToolContext lives. The
  // handlers below build it inside the call that takes it. Each path is resolved against the
  // project root, together with the list of attached files.
  return [&c](std::string_view path) { return resolve_read_path(c.root, path, ReadScope{c.attached_files}); };
}

}  // namespace

// Adds one record per tool, each offered to the Motion set alone. The handlers capture nothing:
// root and input come from the ToolContext at call time. Fields left out of a record keep their
// defaults, and those given must follow the struct's declaration order.
void register_motion_tools(protocol::ToolRegistry& registry) {
  const auto motion = protocol::only(ToolSet::Motion);
  registry.add({.definition = catalogue_definition("motion_new"),
                .sets = motion,
                .run = [](const ToolContext& c) { return motion::motion_new_tool(c.root, c.input); },
                .label = protocol::arg_label("🎬 Creating video project \"", "title", "\"")});
  // Takes the project root but no input, and is the one record here marked as an observation.
  registry.add({.definition = catalogue_definition("motion_status"),
                .sets = motion,
                .run = [](const ToolContext& c) { return motion::motion_status_tool(c.root); },
                .label = protocol::fixed_label("🎞 Reading the video outline"),
                .observation = true});
  registry.add({.definition = catalogue_definition("write_scene"),
                .sets = motion,
                .run = [](const ToolContext& c) { return motion::write_scene_tool(c.root, c.input); },
                .label = [](const JsonValue& input) {
                  // The id sits one level down, inside the `scene` object, so a label that reads a
                  // top-level key cannot reach it. {"scene": {"id": "intro"}} gives "🎬 Writing
                  // scene intro"; without an id the label ends after "scene ".
                  std::string id;
                  if (input.is_object()) {
                    const auto scene = input.find("scene");
                    // text_of checks the type of `scene` itself, so a scene sent as a plain string
                    // leaves the id empty.
                    if (scene != input.end()) id = text_of(*scene, "id");
                  }
                  return "🎬 Writing scene " + id;
                }});
  registry.add({.definition = catalogue_definition("verify_motion"),
                .sets = motion,
                .run = [](const ToolContext& c) { return motion::verify_motion_tool(c.root); },
                .label = protocol::fixed_label("🧪 Verifying the video")});
  registry.add({.definition = catalogue_definition("brand_motion"),
                .sets = motion,
                .run = [](const ToolContext& c) { return motion::brand_motion_tool(c.root, c.input); },
                .label = protocol::arg_label("🎨 Applying brand kit \"", "name", "\"")});
  registry.add({.definition = catalogue_definition("import_voiceovers"),
                .sets = motion,
                .run = [](const ToolContext& c) { return motion::import_voiceovers_reply(c.root, c.input, read_rule(c)); },
                .label = protocol::fixed_label("🎙 Attaching your recordings")});
  registry.add({.definition = catalogue_definition("voice_motion"),
                .sets = motion,
                .run = [](const ToolContext& c) { return motion::voice_motion_tool(c.root, c.input, read_rule(c)); },
                .label = protocol::arg_label("🎙 Voicing scene ", "scene")});
  registry.add({.definition = catalogue_definition("music_motion"),
                .sets = motion,
                .run = [](const ToolContext& c) { return motion::music_motion_tool(c.root, c.input, read_rule(c)); },
                .label = [](const JsonValue& input) {
                  const std::string file = text_of(input, "file");
                  // A missing or blank `file` is labelled as removing the music. The explicit
                  // std::string keeps both returns the same type, which the lambda's deduced
                  // return type requires.
                  if (utf8::trim(file).empty()) return std::string("🎵 Removing the music bed");
                  return "🎵 Scoring the video with " + file;
                }});
  registry.add({.definition = catalogue_definition("caption_motion"),
                .sets = motion,
                .run = [](const ToolContext& c) { return motion::caption_motion_tool(c.root, c.input); },
                .label = protocol::fixed_label("💬 Generating captions")});
  registry.add({.definition = catalogue_definition("narrate_motion"),
                .sets = motion,
                .run = [](const ToolContext& c) { return motion::narrate_motion_tool(c.root, c.input); },
                .label = protocol::fixed_label("🎙 Speaking the narration")});
  registry.add({.definition = catalogue_definition("preview_motion"),
                .sets = motion,
                .run = [](const ToolContext& c) { return motion::preview_motion_tool(c.root, c.input); },
                .label = protocol::fixed_label("🎞 Rendering the video preview")});
  registry.add({.definition = catalogue_definition("render_motion"),
                .sets = motion,
                .run = [](const ToolContext& c) {
                  motion::ExportOptions options;
                  // Passes the flag's address, not its current value, so a cancel raised during
                  // the export can still be seen. The pointer must not be used after this call
                  // ends.
                  options.cancel = &c.cancel;
                  return motion::render_motion_tool(c.root, c.input, options);
                },
                .label = protocol::fixed_label("🎬 Exporting the video to MP4")});
}

}  // namespace orvek::tools
