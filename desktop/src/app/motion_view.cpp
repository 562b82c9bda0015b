/*
 * Turns the video project in a folder into ready-made texts for the panel, and carries out the
 * panel's buttons on it. motion_view_state does the disk reading and keeps the parsed project and
 * its issues in the view. Preview, verify and export then work from that copy, so an edit made on
 * disk shows in them only after the view is read again. The two job bodies report failure and
 * success alike as text for the user.
 */
#include "app/motion_view.hpp"

#include <cstdio>
#include <set>
#include <string_view>
#include <system_error>

#include "app/jobs.hpp"
#include "app/new_video.hpp"
#include "app/project.hpp"
#include "app/work_view.hpp"
#include "base/utf8.hpp"
#include "host/opener.hpp"
#include "motion/captions.hpp"
#include "motion/mp4_export.hpp"
#include "motion/preview_page.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

namespace {

std::string one_decimal(double value) {
  char buf[64];
  // Rounds to one digit, so 12.34 gives "12.3"; a number too long for the buffer is cut, not
  // written past its end.
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

}  // namespace

// The limit counts characters, not bytes. The ellipsis takes the last place, so a cut narration is
// as long as the longest one shown whole.
std::string narration_label(const std::string& narration) {
  if (utf8::char_count(narration) <= kNarrationChars) return narration;
  return std::string(utf8::take_chars(narration, kNarrationChars - 1)) + "…";
}

// The kind starts as NoFolder and moves on only as each stage succeeds; an early return leaves the
// later fields at their defaults.
MotionViewState motion_view_state(const std::string& project_folder) {
  MotionViewState view;
  view.folder = std::string(utf8::trim(project_folder));
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as no folder instead of throwing.
  if (view.folder.empty() || !stdfs::is_directory(view.folder, ec) || ec) return view;
  const stdfs::path root(view.folder);
  auto loaded = motion::load_motion_project(root);
  // Every load failure ends here, whatever its cause; the loader's error text is not kept.
  if (!loaded.ok()) {
    view.kind = MotionViewState::Kind::NoProject;
    return view;
  }
  view.kind = MotionViewState::Kind::Project;
  view.project = std::move(loaded.value());
  // Refers to the project inside the view, since the loaded result has been moved from.
  const motion::MotionProject& p = *view.project;
  view.issues = motion::verify_motion_project(p, root);
  for (const auto& issue : view.issues) {
    if (issue.severity == motion::Severity::Error) ++view.errors;
    if (issue.severity == motion::Severity::Warning) ++view.warnings;
  }
  view.meta_line = "· " + std::string(motion::video_format_name(p.project.format)) + " · " +
                   std::to_string(p.project.width) + "×" + std::to_string(p.project.height) + " · " +
                   std::to_string(p.project.fps) + " fps";
  if (!p.project.theme.empty()) view.brand_line = "brand: " + p.project.theme;
  // Warnings do not change the verdict: 0 errors and 3 warnings read "verifies" beside "3
  // warning(s)".
  view.verdict = view.errors > 0 ? std::to_string(view.errors) + " error(s)" : "verifies";
  if (view.warnings > 0) view.warnings_label = std::to_string(view.warnings) + " warning(s)";
  // The optional labels stay unset at zero, so no "0 caption cues" is ever built.
  const std::size_t cues = motion::load_captions(root).cues.size();
  if (cues > 0) view.cues_label = "· " + std::to_string(cues) + " caption cues";
  std::size_t voiced = 0;
  float total = 0;
  // Scenes of 3.5 and 4 seconds, one of them with audio, give "· 1/2 voiced" and "Scenes (2) ·
  // 7.5s total".
  for (const auto& scene : p.scenes) {
    if (scene.audio) ++voiced;
    total += scene.duration;
  }
  if (voiced > 0) view.voiced_label = "· " + std::to_string(voiced) + "/" + std::to_string(p.scenes.size()) + " voiced";
  view.scenes_heading = "Scenes (" + std::to_string(p.scenes.size()) + ") · " + one_decimal(total) + "s total";
  // Looked up once per scene: a project of many scenes can have as many errors.
  std::set<std::string_view> scenes_in_error;
  // The set borrows the scene ids from view.issues, which must stay unchanged until the rows are
  // built. An error without a scene counts in the verdict but marks no row.
  for (const auto& issue : view.issues) {
    if (issue.severity == motion::Severity::Error && issue.scene) scenes_in_error.insert(*issue.scene);
  }
  view.scenes.reserve(p.scenes.size());
  for (std::size_t i = 0; i < p.scenes.size(); ++i) {
    const motion::Scene& scene = p.scenes[i];
    MotionSceneRow row;
    row.number = std::to_string(i + 1) + ".";
    // Matched by id, so scenes that share an id are all marked.
    row.error = scenes_in_error.contains(scene.id);
    row.label = utf8::is_blank(scene.name) ? scene.id : scene.name;
    row.detail = one_decimal(scene.duration) + "s · " + std::to_string(scene.elements.size()) +
                 (scene.audio ? " · voiced" : "");
    if (scene.narration) row.narration = "   “" + narration_label(*scene.narration) + "”";
    view.scenes.push_back(std::move(row));
  }
  return view;
}

std::vector<std::string> motion_watch_paths(const std::string& folder) {
  // Joining onto an empty root would give relative paths such as "captions", which depend on the
  // working directory.
  if (folder.empty()) return {};
  const stdfs::path root(folder);
  // The paths are built without asking the disk, so files that do not exist yet are listed too.
  return {folder, (root / "motion.project.json").string(), (root / "captions").string(), (root / "captions" / "captions.json").string(),
          (root / "scenes").string()};
}

void open_motion_folder(App& app) {
  // The hook may be unset, and an empty answer from the picker leaves the current project as it
  // is.
  if (!app.hooks.pick_folder) return;
  auto folder = app.hooks.pick_folder("Open a Motion video folder");
  if (!folder) return;
  // At once, or once a switch waiting for an answer is made.
  request_open_project(app, *folder, Screen::Motion);
}

void motion_preview(App& app, const MotionViewState& view) {
  if (!view.project || view.project->scenes.empty()) return;
  // The page draws every scene: a long project takes a while to write.
  start_status_job(app, [folder = stdfs::path(view.folder), project = *view.project] {
    // The body owns its copies of the folder and project, because the view may be replaced while
    // the job runs.
    return motion_preview_job(folder, project);
  });
}

std::string motion_preview_job(const stdfs::path& folder, const motion::MotionProject& project) {
  auto page = motion::write_preview_html(folder, project);
  if (!page.ok()) return "Preview failed: " + page.error();
  const std::string answer = host::open_with_default_app(page->string());
  // The opener tells failure only by this prefix; the page has already been written by then.
  if (answer.starts_with("error: ")) return not_opened_status(answer);
  return "Preview: " + utf8::decode_lossy(page->string());
}

// Checks nothing anew: it puts the counts taken when the view was read on the status line.
void motion_verify(App& app, const MotionViewState& view) {
  if (!view.project) return;
  if (view.errors > 0) {
    app.project.status = "Motion: " + std::to_string(view.errors) + " error(s), " + std::to_string(view.warnings) + " warning(s).";
  } else {
    app.project.status = "Motion verifies — " + std::to_string(view.warnings) + " warning(s).";
  }
}

bool start_motion_export(App& app, const MotionViewState& view) {
  // start_action_job would queue the export behind a running job; this test is what turns it down
  // instead. True means the job was handed over, not that the video was made.
  if (!view.project || view.project->scenes.empty() || job_running(app.jobs)) return false;
  start_action_job(app, "export", [folder = stdfs::path(view.folder), project = *view.project](const JobContext& context) {
    return show_report(motion_export_job(folder, project, &context.cancel, context.note));
  });
  return true;
}

void motion_open_folder(App& app, const MotionViewState& view) { open_in_default_app(app, stdfs::path(view.folder)); }

std::string motion_export_progress(std::uint64_t done, std::uint64_t total) {
  return "Exporting the video: " + std::to_string(done) + "/" + std::to_string(total) + " frames";
}

ReportResult motion_export_job(const stdfs::path& folder, const motion::MotionProject& project,
                            const std::atomic<bool>* cancel, const JobNote& note) {
  motion::ExportOptions options;
  options.cancel = cancel;
  // Without a note the progress callback stays unset. The callback holds the note by reference,
  // which is enough because the options are used only during this call.
  if (note) {
    options.progress = [&note, last = std::optional<std::uint64_t>()](std::uint64_t done, std::uint64_t total) mutable {
      // Starts empty, so the first count is told even when it is 0; counts 0, 0, 1, 1 give two
      // notes.
      if (last == done) return;  // the encoder repeats its count while it waits for stills
      last = done;
      note(motion_export_progress(done, total));
    };
  }
  auto video = motion::export_mp4(folder, project, "final-video.mp4", options);
  if (!video.ok()) return ReportResult{"", "Export failed: " + video.error()};
  const std::string path = utf8::decode_lossy(video->video.string());
  // A closing window does not open the video it gave up on.
  if (cancel == nullptr || !cancel->load()) (void)host::open_with_default_app(path);
  return ReportResult{"Exported " + path, "Exported video → " + path};
}

void AppMotionActions::new_video() { open_new_video_dialog(app_); }

}  // namespace orvek::desktop
