#include "host/screenshot.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "base/fs.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"

namespace orvek::host {

namespace stdfs = std::filesystem;

namespace {
constexpr auto kCaptureLimit = std::chrono::seconds(30);
}  // namespace

stdfs::path screenshot_dir(const stdfs::path& project_root) {
  return config::project_state_dir(project_root) / "screenshots";
}

std::string take_screenshot(const stdfs::path& project_root) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return "error: no display to capture (DISPLAY is not set)";

  std::error_code ec;
  stdfs::path dir = stdfs::absolute(screenshot_dir(project_root), ec);
  if (ec) dir = screenshot_dir(project_root);
  if (auto made = config::ensure_project_state_subdir(project_root, "screenshots"); !made) return "error: " + made.error();
  const long long secs = std::max<long long>(0, unix_seconds_now());
  const stdfs::path file = dir / ("shot-" + std::to_string(secs) + ".png");

  platform::SpawnOptions spawn;
  if (platform::program_exists("import")) {
    spawn.program = "import";
    spawn.args = {"-window", "root", file.string()};
  } else if (platform::program_exists("ffmpeg")) {
    spawn.program = "ffmpeg";
    spawn.args = {"-loglevel", "error", "-y", "-f", "x11grab", "-i", display, "-frames:v", "1", file.string()};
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
  return "saved screenshot to " + file.string();
}

std::vector<stdfs::path> list_screenshots(const stdfs::path& project_root) {
  std::vector<stdfs::path> shots;
  const stdfs::path dir = screenshot_dir(project_root);
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec);
  if (ec) return shots;
  for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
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
