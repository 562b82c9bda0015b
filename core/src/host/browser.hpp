#pragma once
// The headless Chromium-family browser: finding it, the one command line every
// run of it uses (a page's document after its scripts have run, a PDF, a
// screenshot), and loading a web page for its document.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace orvek::host {

// Where a browser is looked for, in order. `ORVEK_BROWSER` (when set and not
// blank) comes first.
std::vector<std::filesystem::path> browser_candidates();

// The first candidate that exists.
std::optional<std::filesystem::path> find_browser();

// One run of the headless browser and what it makes of its page.
struct HeadlessJob {
  enum class Output { Document, Pdf, Screenshot };
  Output output = Output::Document;
  // An http(s) page, or the file:// address of a page of our own; the caller
  // vouches for it (it goes after "--", so it can never be read as a switch).
  std::string url;
  std::filesystem::path file;          // where the PDF or the PNG is written
  unsigned width = 0, height = 0;      // the screenshot's size in pixels
  std::chrono::milliseconds settle{5000};  // virtual time the page's own timers get first
  // Where the private profile is made (the temporary folder when empty): a
  // caller that clears its own work folder puts it there, so a run that was
  // killed leaves nothing elsewhere.
  std::filesystem::path profile_parent;
  bool die_with_parent = false;  // the browser ends with the thread that started it
};

// The browser's arguments for `job`, with `profile` as its own profile folder.
// Every run shares the same switches: no first-run screens, extensions or GPU,
// nothing fetched or reported in the background, and the sandbox unless we
// are root (Chromium refuses to start it as root).
std::vector<std::string> headless_args(const HeadlessJob& job, const std::filesystem::path& profile);

// The arguments of a browser kept for many pages (host/page_camera.hpp): the
// same switches, a window of the page size, and the debugging channel on
// descriptors 3 and 4 instead of a page to load.
std::vector<std::string> camera_args(unsigned width, unsigned height, const std::filesystem::path& profile);

// Runs `browser` on `job` in a fresh private profile, removed afterwards, so
// parallel runs never share one and no other user can plant one for us. An
// error says why the browser could not be started.
Result<platform::RunOutput> run_headless(const std::filesystem::path& browser, const HeadlessJob& job,
                                         const platform::RunOptions& options);

struct RenderOptions {
  std::chrono::milliseconds timeout{60'000};  // then the browser's whole tree is stopped
  const std::atomic<bool>* cancel = nullptr;
};

// The serialised DOM of an http(s) page, or an error text.
Result<std::string> render_page_text(const std::string& url, const RenderOptions& options = {});

}  // namespace orvek::host
