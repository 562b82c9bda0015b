/*
 * Fills, checks and submits the New video form, whose fields live in app.motion. The preview and
 * Create take the folder name from the same function, so the path shown is the one created. Create
 * writes the project first and closes the window, clears the names and asks for the project switch
 * only when that worked; a failure leaves the form open as typed, with a message.
 */
#include "app/new_video.hpp"

#include <cstdlib>

#include "app/project.hpp"
#include "base/utf8.hpp"
#include "motion/scaffold.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

const std::vector<VideoKindChoice>& video_kind_choices() {
  static const std::vector<VideoKindChoice> kinds = {
      {"Sketch explainer", motion::ProjectType::SketchExplainer},
      {"Product tutorial", motion::ProjectType::ProductTutorial},
      {"Social short", motion::ProjectType::SocialShort},
      {"Presentation video", motion::ProjectType::PresentationVideo},
  };
  return kinds;
}

const std::vector<VideoFormatChoice>& video_format_choices() {
  static const std::vector<VideoFormatChoice> formats = {
      {"Vertical · 1080×1920", motion::VideoFormat::Vertical},
      {"Horizontal · 1920×1080", motion::VideoFormat::Horizontal},
      {"Square · 1080×1080", motion::VideoFormat::Square},
  };
  return formats;
}

void open_new_video_dialog(App& app) {
  // A parent left from an earlier opening is kept; only a blank one is worked out again.
  if (utf8::trim(app.motion.new_video_parent).empty()) {
    const stdfs::path project(trimmed_project(app));
    // A bare root has no relative part and is passed over. "/home/a/clips" gives "/home/a", while
    // a lone "clips" has an empty parent and falls through to the home folder.
    std::string parent = project.has_relative_path() ? project.parent_path().string() : std::string();
    if (parent.empty()) {
      // The home folder plays the part the user profile folder plays on Windows.
      const char* home = std::getenv("HOME");
      if (home && *home && utf8::is_valid(home)) parent = home;
    }
    // This can still be empty when no project is set; Create then asks for a parent.
    if (parent.empty()) parent = app.project.path;
    app.motion.new_video_parent = parent;
  }
  app.motion.new_video_error.clear();
  app.motion.new_video_open = true;
}

std::string new_video_folder_name(const App& app) {
  std::string name = slugify(app.motion.new_video_folder);
  // The title also steps in when the folder field holds text whose slug is empty.
  if (name.empty()) name = slugify(app.motion.new_video_title);
  return name;
}

std::string new_video_preview(const App& app) {
  const std::string name = new_video_folder_name(app);
  const std::string parent(utf8::trim(app.motion.new_video_parent));
  if (name.empty() || parent.empty()) return {};
  return "Creates " + (stdfs::path(parent) / name).string();
}

void new_video_create(App& app) {
  const std::string title(utf8::trim(app.motion.new_video_title));
  const std::string parent(utf8::trim(app.motion.new_video_parent));
  const std::string name = new_video_folder_name(app);
  // The first failed check sets the message, so one shows at a time. A title is required even when
  // the folder field already gives a name.
  if (title.empty()) {
    app.motion.new_video_error = "Give the video a title.";
    return;
  }
  if (parent.empty()) {
    app.motion.new_video_error = "Choose a parent folder.";
    return;
  }
  // Reached when the title has text but neither field yields a slug.
  if (name.empty()) {
    app.motion.new_video_error = "Give the folder a name.";
    return;
  }
  const stdfs::path folder = stdfs::path(parent) / name;
  auto made = motion::scaffold_motion_project(folder, title, app.motion.new_video_kind, app.motion.new_video_format);
  if (!made.ok()) {
    app.motion.new_video_error = "Could not create the video: " + made.error();
    return;
  }
  app.motion.new_video_open = false;
  // The parent, kind and format stay as chosen for the next video.
  app.motion.new_video_folder.clear();
  app.motion.new_video_title.clear();
  app.motion.new_video_error.clear();
  request_open_project(app, folder, Screen::Motion);
  // Set after the switch request, so it replaces any status the request itself wrote at once.
  app.project.status = "Created video project " + folder.string() + ".";
}

// The typed title and folder stay and are there when the window opens again.
void new_video_cancel(App& app) {
  app.motion.new_video_open = false;
  app.motion.new_video_error.clear();
}

void new_video_closed(App& app) { app.motion.new_video_open = false; }

}  // namespace orvek::desktop
