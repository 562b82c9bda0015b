#include "host/screenshot.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "base/fs.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "platform/beneath.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"

namespace orvek::host {

namespace stdfs = std::filesystem;

namespace {

constexpr auto kCaptureLimit = std::chrono::seconds(30);
// A name already taken (a capture of the same second, or an entry put
// there) moves the picture on to "shot-<time>-2.png" and so on.
constexpr int kNameAttempts = 100;

// Moves the finished picture to a new name in the screenshots folder: an
// entry of that name, a link say, is never replaced nor written through.
std::string place_capture(const stdfs::path& root, const stdfs::path& captured) {
  const stdfs::path folder = stdfs::path(config::kStateDirName) / "screenshots";
  const std::string stem = "shot-" + std::to_string(std::max<long long>(0, unix_seconds_now()));
  for (int n = 1; n <= kNameAttempts; ++n) {
    const std::string name = stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".png";
    const int err = platform::move_new_file_beneath(root, folder / name, captured);
    if (err == 0) return "saved screenshot to " + (root / folder / name).string();
    if (err == EXDEV) return "error: the screenshots folder leads outside the project through a symbolic link";
    if (err != EEXIST) return "error: could not save the screenshot: " + fs::os_error_text(err);
  }
  return "error: could not save the screenshot: every name for it in " + (root / folder).string() + " is taken";
}

}  // namespace

stdfs::path screenshot_dir(const stdfs::path& project_root) {
  return config::project_state_dir(project_root) / "screenshots";
}

std::string take_screenshot(const stdfs::path& project_root) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return "error: no display to capture (DISPLAY is not set)";

  std::error_code ec;
  stdfs::path root = stdfs::absolute(project_root, ec);
  if (ec) root = project_root;
  if (auto made = config::ensure_project_state_subdir(root, "screenshots"); !made) return "error: " + made.error();

  // The capture program writes wherever the name it is handed leads, links
  // included: it gets a name in a fresh folder only we can use, where
  // nothing can have been planted, and the picture is moved into the
  // project afterwards.
  auto private_dir = platform::make_private_temp_dir("orvek-ziru-shot-");
  if (!private_dir) return "error: " + private_dir.error();
  struct Cleanup {
    stdfs::path folder;
    ~Cleanup() { platform::remove_private_dir(folder); }
  } cleanup{private_dir.value()};
  const stdfs::path captured = private_dir.value() / "shot.png";

  platform::SpawnOptions spawn;
  if (platform::program_exists("import")) {
    spawn.program = "import";
    spawn.args = {"-window", "root", captured.string()};
  } else if (platform::program_exists("ffmpeg")) {
    spawn.program = "ffmpeg";
    spawn.args = {"-loglevel", "error", "-y", "-f", "x11grab", "-i", display, "-frames:v", "1", captured.string()};
  } else {
    return "error: no screen capture program found (install ImageMagick or ffmpeg)";
  }
  platform::RunOptions run;
  run.timeout = kCaptureLimit;
  auto out = platform::run(spawn, run);
  if (!out.ok()) return "error: " + out.error();
  if (out->end == platform::RunEnd::TimedOut) return "error: the screen capture did not finish in time";
  if (out->end != platform::RunEnd::Exited || out->exit_code != 0) {
    return "error: " + std::string(utf8::trim(utf8::decode_lossy(out->err)));
  }
  return place_capture(root, captured);
}

std::vector<stdfs::path> list_screenshots(const stdfs::path& project_root) {
  std::vector<stdfs::path> shots;
  const stdfs::path dir = screenshot_dir(project_root);
  // Listed beneath the root: a folder on the way that leads out is not read.
  platform::DirReader reader;
  if (platform::open_folder_beneath(project_root, dir.lexically_relative(project_root), reader) != 0) return shots;
  int err = 0;
  while (const auto entry = reader.next(err)) {
    const std::string name(entry->name);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    if (name.compare(dot + 1, std::string::npos, "png") != 0) continue;
    shots.push_back(dir / name);
  }
  std::sort(shots.begin(), shots.end());
  std::reverse(shots.begin(), shots.end());
  return shots;
}

}  // namespace orvek::host
