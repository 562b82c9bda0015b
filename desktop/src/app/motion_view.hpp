#pragma once
// The Motion screen's project panel: what it shows of the video project in
// the project folder (title line, brand, verification counts, captions and
// voiced scenes, the scene list) and its actions: New video, Open, Preview,
// Verify, the MP4 export as a background job, and Folder.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/panel_read.hpp"
#include "motion/project.hpp"
#include "motion/verify.hpp"

namespace orvek::desktop {

inline constexpr const char* kMotionTitle = "Orvek Ziru Motion";
inline constexpr const char* kMotionDescription =
    "Describe a video below — the agent authors, verifies and previews it here.";
inline constexpr const char* kMotionNoFolder = "Open or create a project folder first.";
inline constexpr const char* kMotionNoProject =
    "No video in this folder yet. Start one with New video… above, or just describe it below — e.g. "
    "\"Create a 45-second vertical sketch explainer about…\"";
inline constexpr std::size_t kNarrationChars = 64;

struct MotionSceneRow {
  std::string number;  // "1."
  bool error = false;  // an error issue names this scene
  std::string label;   // the name, or the id when the name is blank
  std::string detail;  // "{:.1}s · {elements}" and " · voiced"
  std::optional<std::string> narration;  // "   “…”"
};

struct MotionViewState {
  enum class Kind { NoFolder, NoProject, Project };
  Kind kind = Kind::NoFolder;
  std::string folder;  // the project folder, trimmed
  std::optional<motion::MotionProject> project;
  std::vector<motion::MotionIssue> issues;
  std::size_t errors = 0, warnings = 0;
  std::string meta_line;                   // "· Vertical · 1080×1920 · 30 fps"
  std::optional<std::string> brand_line;   // "brand: {theme}"
  std::string verdict;                     // "{n} error(s)" or "verifies"
  std::optional<std::string> warnings_label, cues_label, voiced_label;
  std::string scenes_heading;              // "Scenes ({n}) · {t}s total"
  std::vector<MotionSceneRow> scenes;
};

// Reads the project, its verification and its captions from the folder:
// run it off the window's thread (see MotionViewRead).
MotionViewState motion_view_state(const std::string& project_folder);
// The panel's reads of it, one at a time.
using MotionViewRead = PanelRead<MotionViewState>;

// What the panel watches to read the project again: the folder, its project
// and captions files and its scenes folder.
std::vector<std::string> motion_watch_paths(const std::string& folder);

// A narration as the scene list quotes it: longer than 64 characters, its
// first 63 and "…".
std::string narration_label(const std::string& narration);

// "📂 Open…": the folder picker, then the project switch back to Motion.
void open_motion_folder(App& app);
// "▶ Preview", "Verify", "Export MP4" and "Folder". Preview and Export need
// at least one scene; an export asked for while a job runs does nothing.
// Preview writes its page and opens it as a side job, one at a time.
void motion_preview(App& app, const MotionViewState& view);
// The preview job's body: the status line it ends with.
std::string motion_preview_job(const std::filesystem::path& folder, const motion::MotionProject& project);
void motion_verify(App& app, const MotionViewState& view);
bool start_motion_export(App& app, const MotionViewState& view);
void motion_open_folder(App& app, const MotionViewState& view);

// What the Motion screen's project panel asks of the rest of the program: the
// new-video window, the project switch, the background jobs and the status line.
struct MotionActions {
  virtual ~MotionActions() = default;
  // Whether an action bar job runs; an export waits for it to end.
  virtual bool job_running() const = 0;
  virtual void new_video() = 0;
  virtual void open_project() = 0;
  virtual void preview(const MotionViewState& view) = 0;
  virtual void verify(const MotionViewState& view) = 0;
  virtual void export_video(const MotionViewState& view) = 0;
  virtual void open_folder(const MotionViewState& view) = 0;
};

// The project panel's actions as the operations above carry them out on the App.
class AppMotionActions final : public MotionActions {
 public:
  explicit AppMotionActions(App& app) : app_(app) {}
  bool job_running() const override { return desktop::job_running(app_.jobs); }
  void new_video() override;
  void open_project() override { open_motion_folder(app_); }
  void preview(const MotionViewState& view) override { motion_preview(app_, view); }
  void verify(const MotionViewState& view) override { motion_verify(app_, view); }
  void export_video(const MotionViewState& view) override { start_motion_export(app_, view); }
  void open_folder(const MotionViewState& view) override { motion_open_folder(app_, view); }

 private:
  App& app_;
};

// The export job's body: the MP4 of the project copy, stopped by `cancel`,
// telling `note` the frames encoded as it goes.
ReportResult motion_export_job(const std::filesystem::path& folder, const motion::MotionProject& project,
                            const std::atomic<bool>* cancel, const JobNote& note = {});
// The status while an export runs: "Exporting the video: 120/300 frames".
std::string motion_export_progress(std::uint64_t done, std::uint64_t total);

}  // namespace orvek::desktop
