/*
 * Checks a call's arguments, loads the project from its folder, acts on it and words the outcome
 * as one text. The argument checks are the same code that the tools run themselves, so asking
 * beforehand and making the call give the same refusal. Writing a scene saves first and verifies
 * afterwards, so the answer describes what is already on disk. Status and verify both judge the
 * project as it stands at the call.
 */
#include "motion/motion_tools.hpp"

#include "motion/narration.hpp"
#include "motion/number_text.hpp"
#include "motion/project.hpp"
#include "motion/scaffold.hpp"
#include "motion/verify.hpp"

namespace orvek::motion {
namespace stdfs = std::filesystem;

namespace {

// Null covers arguments that are no object, a missing key and a value that is not a string. The
// pointer leads into `args`, so it must not outlive it.
const JsonValue* string_member(const JsonValue& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return nullptr;
  return &*it;
}

// The scene a write_scene call carries, or the whole answer refusing it.
Result<Scene> scene_argument(const JsonValue& args) {
  // The `contains` test has to come first: operator[] on a const JSON object has no defined result
  // for a missing key.
  if (!args.is_object() || !args.contains("scene")) {
    return make_error("error: `scene` is required — pass the full scene object");
  }
  auto read = scene_from_json(args["scene"]);
  if (!read) return make_error("error: invalid scene: " + read.error());
  return read;
}

float total_runtime(const MotionProject& p) {
  float total = 0;
  for (const auto& s : p.scenes) total += s.duration;
  return total;
}

}  // namespace

// Type is checked before format, so when both are wrong only the type is reported.
std::optional<std::string> motion_new_argument_error(const JsonValue& args) {
  const JsonValue* type_value = string_member(args, "type");
  if (!type_value || !parse_project_type(type_value->get<std::string>())) {
    return "error: type must be one of sketch-explainer, product-tutorial, social-short, presentation-video";
  }
  const JsonValue* format_value = string_member(args, "format");
  if (!format_value || !parse_video_format(format_value->get<std::string>())) {
    return "error: format must be vertical, horizontal, or square";
  }
  return std::nullopt;
}

// Parses the full scene and throws it away; only the refusal text is of interest here.
std::optional<std::string> write_scene_argument_error(const JsonValue& args) {
  auto scene = scene_argument(args);
  if (!scene) return scene.error();
  return std::nullopt;
}

std::string motion_new_tool(const stdfs::path& root, const JsonValue& args) {
  // This check also makes the unguarded dereferences below valid: `type` and `format` are known to
  // be strings that parse. `title` is not covered by it, so a missing or non-string title becomes
  // an empty one.
  if (auto refused = motion_new_argument_error(args)) return *refused;
  const JsonValue* title_value = string_member(args, "title");
  const std::string title = title_value ? title_value->get<std::string>() : std::string();
  const auto type = parse_project_type(string_member(args, "type")->get<std::string>());
  const auto format = parse_video_format(string_member(args, "format")->get<std::string>());
  auto project = scaffold_motion_project(root, title, *type, *format);
  if (!project) return "error: could not create project: " + project.error();
  return "Created Motion project \"" + title + "\" (" + std::to_string(project->project.width) + "×" +
         std::to_string(project->project.height) +
         "). Scaffolded script/, scenes/, assets/, theme/, captions/, verification/, output/. Now write the script "
         "into script/brief.md and script/narration.md, then author scenes with write_scene.";
}

// Adds or replaces by scene id. The arguments are read before the project is loaded, so a bad
// scene is refused even where no project exists.
std::string write_scene_tool(const stdfs::path& root, const JsonValue& args) {
  auto read = scene_argument(args);
  if (!read) return read.error();
  Scene scene = std::move(read).value();
  auto loaded = load_motion_project(root);
  if (!loaded) return "error: " + loaded.error() + " (create the project first with motion_new)";
  MotionProject project = std::move(loaded).value();

  std::string word = "Added";
  bool placed = false;
  for (auto& existing : project.scenes) {
    if (existing.id == scene.id) {
      // Replaced in place, so the scene keeps its position in the video; an unknown id is appended
      // and comes last.
      existing = scene;
      word = "Replaced";
      placed = true;
      break;
    }
  }
  if (!placed) project.scenes.push_back(scene);
  // Saved whether or not the scene has issues: the check below only reports, so a faulty scene
  // stays in the project until it is written again under the same id.
  if (auto st = save_motion_project(root, project); !st) return "error: could not save project: " + st.error();

  std::vector<MotionIssue> mine;
  // The whole project is verified, but only findings that name this scene are kept. Findings
  // without a scene, or about another one, are left out, so "no issues in this scene" says nothing
  // of the rest.
  for (auto& issue : verify_motion_project(project, root)) {
    if (issue.scene && *issue.scene == scene.id) mine.push_back(std::move(issue));
  }
  if (mine.empty()) {
    return word + " scene '" + scene.id + "' (" + fixed(scene.duration, 1) + "s, " +
           std::to_string(scene.elements.size()) + " element(s)) — no issues in this scene.";
  }
  std::string out = word + " scene '" + scene.id + "', but it has " + std::to_string(mine.size()) + " issue(s):\n";
  for (const auto& issue : mine) {
    out += "  " + std::string(severity_mark(issue.severity)) + " " + issue.ziru + ": " + issue.message + "\n";
  }
  return out;
}

// Reads the project and reports on it without saving anything here. The verdict comes from a check
// made during this call.
std::string motion_status_tool(const stdfs::path& root) {
  auto loaded = load_motion_project(root);
  if (!loaded) return "error: " + loaded.error() + " (create one first with motion_new)";
  const MotionProject& p = loaded.value();
  std::string out = "Project \"" + p.project.title + "\" — " + std::string(video_format_name(p.project.format)) +
                    ", " + std::to_string(p.project.width) + "×" + std::to_string(p.project.height) + ", " +
                    std::to_string(p.project.fps) + " fps. " + std::to_string(p.scenes.size()) + " scene(s), " +
                    fixed(total_runtime(p), 1) + "s total.\n";
  for (const auto& s : p.scenes) {
    out += "  " + s.id + " \"" + s.name + "\" — " + fixed(s.duration, 1) + "s, " + std::to_string(s.elements.size()) +
           " element(s)\n";
  }
  std::size_t errors = 0, warnings = 0, infos = 0;
  for (const auto& issue : verify_motion_project(p, root)) {
    if (issue.severity == Severity::Error) ++errors;
    else if (issue.severity == Severity::Warning) ++warnings;
    else ++infos;
  }
  // Only errors stop a project from passing. With 0 errors, 2 warnings and 1 info it reads
  // "passing (2 warning(s), 1 info)"; with an error present the infos are not mentioned.
  const std::string verdict =
      errors > 0 ? std::to_string(errors) + " error(s), " + std::to_string(warnings) + " warning(s)"
                 : "passing (" + std::to_string(warnings) + " warning(s), " + std::to_string(infos) + " info)";
  return out + "Last check: " + verdict + ".";
}

std::string verify_motion_tool(const stdfs::path& root) {
  auto issues = write_verification_report(root);
  // The project is loaded again only after a failure, to choose the wording. If it loads, the
  // trouble lies elsewhere, and the hint to run motion_new would mislead.
  if (!issues && !load_motion_project(root)) {
    return "error: " + issues.error() + " (create the project first with motion_new)";
  }
  if (!issues) return "error: " + issues.error();
  return format_verification_summary(issues.value());
}

// The voice key is fetched anew for each call and handed on; the reply is returned unchanged.
std::string narrate_motion_tool(const stdfs::path& root, const JsonValue& args) {
  return narrate_motion_reply(root, args, managed_voice_key());
}

}  // namespace orvek::motion
