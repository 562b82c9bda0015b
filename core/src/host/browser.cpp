/*
 * Finds an installed Chromium-family browser and runs it headless to turn a page into text, a PDF
 * or an image. render_page_text checks the address, takes the first candidate find_browser sees on
 * disk, and hands a job to run_headless, which makes a profile folder for that one run, builds the
 * switches with headless_args and deletes the folder afterwards. camera_args builds switches from
 * the same shared list for a run steered through a debugging pipe.
 */
#include "host/browser.hpp"

#include <cstdlib>
#include <system_error>

#include "base/utf8.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/process.hpp"
#include "platform/this_process.hpp"

namespace orvek::host {

namespace stdfs = std::filesystem;

namespace {

bool is_web_url(const std::string& url) {
  const std::string head = utf8::ascii_lower(url.substr(0, 8));
  return head.starts_with("http://") || head.starts_with("https://");
}

}  // namespace

std::vector<stdfs::path> browser_candidates() {
  std::vector<stdfs::path> out;
  if (const char* chosen = std::getenv("ORVEK_BROWSER");
      chosen && utf8::is_valid(chosen) && !utf8::trim(chosen).empty()) {
    out.emplace_back(chosen);
  }
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome",
                        "/usr/bin/google-chrome-stable", "/usr/bin/microsoft-edge",
                        "/usr/bin/microsoft-edge-stable", "/snap/bin/chromium"}) {
    out.emplace_back(p);
  }
  return out;
}

// The list is in order of preference, so a browser named in ORVEK_BROWSER wins when it exists;
// when it does not, the fixed paths are still tried. A path that cannot be examined counts as
// absent.
std::optional<stdfs::path> find_browser() {
  for (const auto& candidate : browser_candidates()) {
    std::error_code ec;
    if (stdfs::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

namespace {

// The switches every run shares, whatever it makes of its page.
std::vector<std::string> quiet_headless_switches(const stdfs::path& profile) {
  return {"--headless=new",
          "--disable-gpu",
          "--no-first-run",
          "--no-default-browser-check",
          "--disable-extensions",
          "--disable-background-networking",
          "--disable-component-update",
          "--disable-sync",
          "--disable-default-apps",
          "--disable-domain-reliability",
          "--no-pings",
          "--user-data-dir=" + profile.string()};
}

}  // namespace

std::vector<std::string> headless_args(const HeadlessJob& job, const stdfs::path& profile) {
  std::vector<std::string> args = quiet_headless_switches(profile);
  // Goes in just before the profile switch, the last of the shared list. The browser counts this
  // budget in milliseconds of the page's virtual time.
  args.insert(args.end() - 1, "--virtual-time-budget=" + std::to_string(job.settle.count()));
  switch (job.output) {
    case HeadlessJob::Output::Document:
      args.emplace_back("--dump-dom");
      break;
    case HeadlessJob::Output::Pdf:
      args.insert(args.end(), {"--no-pdf-header-footer", "--run-all-compositor-stages-before-draw",
                               "--print-to-pdf=" + job.file.string()});
      break;
    case HeadlessJob::Output::Screenshot:
      args.insert(args.end(), {"--hide-scrollbars", "--force-device-scale-factor=1",
                               "--window-size=" + std::to_string(job.width) + "," + std::to_string(job.height),
                               "--screenshot=" + job.file.string()});
      break;
  }
  // Chromium refuses to start as root with its sandbox on. Like the other switches, this one must
  // come before the "--".
  if (platform::running_as_root()) args.emplace_back("--no-sandbox");
  // What follows "--" is not read as a switch, so the address stays an address whatever it begins
  // with.
  args.emplace_back("--");
  args.push_back(job.url);
  return args;
}

std::vector<std::string> camera_args(unsigned width, unsigned height, const stdfs::path& profile) {
  std::vector<std::string> args = quiet_headless_switches(profile);
  args.insert(args.end(), {"--hide-scrollbars", "--force-device-scale-factor=1",
                           "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                           "--remote-debugging-pipe"});
  if (platform::running_as_root()) args.emplace_back("--no-sandbox");
  args.insert(args.end(), {"--", "about:blank"});
  return args;
}

Result<platform::RunOutput> run_headless(const stdfs::path& browser, const HeadlessJob& job,
                                         const platform::RunOptions& options) {
  // Named by our process, so a test can tell its own leftovers from others'.
  auto profile = job.profile_parent.empty()
                     ? platform::make_private_temp_dir("orvek-headless-" +
                                                       std::to_string(platform::this_process_id()) + "-")
                     : platform::make_private_dir_in(job.profile_parent, ".profile-");
  if (!profile.ok()) return std::move(profile).take_error();
  platform::SpawnOptions spawn;
  spawn.program = browser.string();
  spawn.args = headless_args(job, profile.value());
  spawn.die_with_parent = job.die_with_parent;
  auto out = platform::run(spawn, options);
  std::error_code ec;
  // Done whether or not the browser succeeded; a removal that fails goes into `ec` and leaves the
  // run's result as it was.
  stdfs::remove_all(profile.value(), ec);
  return out;
}

Result<std::string> render_page_text(const std::string& url, const RenderOptions& options) {
  // Only web pages: a file:// or chrome:// address would let a page read
  // local files, and a leading "-" would turn the address into a switch.
  if (!is_web_url(url)) return make_error("only http(s) URLs can be rendered");
  const auto browser = find_browser();
  if (!browser) return make_error("no Chrome/Edge found for rendering");

  HeadlessJob job;
  job.url = url;
  platform::RunOptions run;
  run.timeout = options.timeout;
  run.cancel = options.cancel;
  auto out = run_headless(*browser, job, run);
  if (!out.ok()) return make_error("could not run the browser: " + out.error());
  // How the run ended is checked before the output, or a page cut off halfway could be returned as
  // a whole one.
  if (out->end == platform::RunEnd::TimedOut) {
    return make_error("headless render failed: the page did not finish loading within " +
                      std::to_string(options.timeout.count() / 1000) + " seconds");
  }
  if (out->end == platform::RunEnd::Cancelled) return make_error("headless render failed: cancelled");
  // Output counts for more than the exit code: a nonzero exit that printed something still gives
  // its text, and an exit of 0 with nothing printed gives an empty string.
  if (out->exit_code == 0 || !out->out.empty()) return utf8::decode_lossy(out->out);
  return make_error("headless render failed: " + std::string(utf8::trim(utf8::decode_lossy(out->err))));
}

}  // namespace orvek::host
