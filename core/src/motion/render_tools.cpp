/*
 * Carries out the preview and export commands for a project and answers each with a text reply.
 * Both load the project from disk first, so they work on its saved state, and a failure to load,
 * write or export becomes a reply that starts with "error: ". The preview writes an HTML page and
 * may open it; the export writes the video and then writes that page again.
 */
#include "motion/render_tools.hpp"

#include <system_error>

#include "base/utf8.hpp"
#include "host/opener.hpp"
#include "motion/number_text.hpp"
#include "motion/preview_page.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

namespace stdfs = std::filesystem;

namespace {

// Adds up the scene lengths in seconds; a project without scenes gives 0.
float total_of(const MotionProject& p) {
  float total = 0;
  for (const auto& s : p.scenes) total += s.duration;
  return total;
}

}  // namespace

std::string preview_motion_tool(const stdfs::path& root, const JsonValue& args) {
  auto project = load_motion_project(root);
  if (!project.ok()) return "error: " + project.error() + " (create the project first with motion_new)";
  auto page = write_preview_html(root, project.value());
  if (!page.ok()) return "error: could not write preview: " + page.error();
  std::string suffix;
  // Only a boolean false keeps the page closed; a missing key, null or the string "false" still
  // opens it. The tests run in this order because the key may be looked up only in an object known
  // to contain it.
  const bool keep_closed = args.is_object() && args.contains("open") && args["open"].is_boolean() &&
                           !args["open"].get<bool>();
  if (!keep_closed) {
    (void)host::open_with_default_app(page.value().string());
    suffix = " and opened it in the browser";
  }
  return "Rendered " + std::to_string(project->scenes.size()) + " scene(s), " + fixed(total_of(project.value()), 1) +
         "s, to " + page.value().string() + suffix +
         ". It plays every scene on its timeline with a safe-area toggle and a scrubber.";
}

std::string render_motion_tool(const stdfs::path& root, const JsonValue& args, const ExportOptions& options) {
  auto project = load_motion_project(root);
  if (!project.ok()) return "error: " + project.error() + " (create the project first with motion_new)";
  std::string name = "final-video.mp4";
  if (args.is_object() && args.contains("file") && args["file"].is_string()) {
    const std::string given = args["file"].get<std::string>();
    // A blank name keeps final-video.mp4, and " clip.mp4 " becomes clip.mp4.
    if (!utf8::is_blank(given)) name = std::string(utf8::trim(given));
  }
  auto exported = export_mp4(root, project.value(), name, options);
  if (!exported.ok()) return "error: " + exported.error();
  // The export has succeeded by now, so a size that cannot be read shows as 0.0 and does not fail
  // the reply. 5242880 bytes show as 5.0.
  std::error_code ec;
  const auto bytes = stdfs::file_size(exported->video, ec);
  const double mib = ec ? 0.0 : static_cast<double>(bytes) / 1048576.0;
  (void)write_preview_html(root, project.value());
  const auto& meta = project->project;
  std::string reply = "Exported the video to " + exported->video.string() + " (" + fixed(mib, 1) + " MB, " +
                      fixed(total_of(project.value()), 1) + "s, " + std::to_string(meta.width) + "\u00D7" +
                      std::to_string(meta.height) +
                      "). This is the final MP4 \u2014 captions and brand are burned in. The preview's Download "
                      "button now points to it (reload the preview tab if it's already open).";
  // Each note gets its own line and a closing full stop.
  for (const auto& note : exported->notes) reply += "\nNote: " + note + ".";
  return reply;
}

}  // namespace orvek::motion
