#pragma once
// A headless browser kept for many pictures: started once, then told over its
// debugging channel (NUL-separated JSON messages on descriptors 3 and 4) to
// open each page and photograph it. A still costs a page load instead of a
// browser start, and several pages (tabs) of the one browser can be at work
// at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/timed_io.hpp"

namespace orvek::host {

struct CameraSetup {
  unsigned width = 0, height = 0;  // the picture's size in pixels
  // Where the private profile is made (the temporary folder when empty).
  std::filesystem::path profile_parent;
  bool die_with_parent = false;  // the browser ends with the thread that started it
};

struct Shot {
  enum class End {
    Taken,       // `png` holds the picture
    Unanswered,  // the browser ended without a word on its channel: it cannot be driven this way
    TimedOut,
    Stopped,     // a flag was raised
    Failed,      // `message` says why
  };
  End end = End::Failed;
  std::string png;
  std::string message;
  std::size_t picture = 0;  // of several asked for, the one this end concerns
};

// Reads the size from a PNG's header; none when the bytes are no PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::string_view png);

class PageCamera {
 public:
  PageCamera(std::filesystem::path browser, CameraSetup setup);
  PageCamera(const PageCamera&) = delete;
  PageCamera& operator=(const PageCamera&) = delete;
  // Stops the browser's whole tree and removes its profile.
  ~PageCamera();

  // Opens `url` (the caller vouches for it), waits until it and its fonts
  // have loaded and photographs it at the set size. The first call starts
  // the browser within the same limit. After a failure the camera is closed
  // and every later call fails the same way.
  Shot photograph(const std::string& url, std::chrono::milliseconds limit, const platform::StopFlags& flags);

  // Asked before picture n is begun: whether it may be begun now (`wait`
  // false), or, with `wait`, once it may (false then means: stop).
  using Gate = std::function<bool(std::size_t n, bool wait)>;
  // Given each picture as it is made, in whatever order they finish.
  using Deliver = std::function<void(std::size_t n, std::string png)>;

  // Photographs every page of `urls` as `photograph` does, on up to `pages`
  // pages of the one browser at once; each picture has `limit` from when it
  // is begun (the browser's start and a new page's opening within the same
  // limit). Taken once every picture is delivered; otherwise the end that
  // stopped the work, `picture` naming the one it concerns, and the camera is
  // closed as after a failed `photograph`.
  Shot photograph_all(const std::vector<std::string>& urls, std::size_t pages, std::chrono::milliseconds limit,
                      const platform::StopFlags& flags, const Gate& may_begin, const Deliver& deliver);

 private:
  // One page (tab) of the browser and the step its picture is at.
  struct Page {
    enum class Step { Opening, Attaching, Idle, Navigating, Loading, Fonts, Capturing };
    Step step = Step::Opening;
    std::string session;
    std::uint64_t first = 0, last = 0;  // the commands whose answer it awaits
    // The page's setting-up commands not yet answered (none when 0): its
    // first picture is begun meanwhile, as the browser carries out a page's
    // commands in the order sent.
    std::uint64_t setting_up_first = 0, setting_up_last = 0;
    // While capturing, the picture requests asked so far: other pages' commands
    // are numbered between them, so a range would claim their answers too.
    std::vector<std::uint64_t> captures;
    std::string loaded, awaited;        // page loads: the last one seen, the one asked for
    std::size_t picture = 0;
    platform::Deadline deadline{};
    platform::Deadline ask_again{};  // while capturing: when to ask for the picture once more
    std::chrono::milliseconds patience{0};
  };
  Shot start(platform::Deadline deadline, const platform::StopFlags& flags);
  // Asks the browser for one more page to work in.
  Shot open_page(platform::Deadline deadline, const platform::StopFlags& flags);
  // Sends one command (to `session`'s page unless empty) without waiting;
  // its number is `next_id_`.
  Shot send(const std::string& method, const std::string& params, const std::string& session,
            platform::Deadline deadline, const platform::StopFlags& flags);
  // Takes one message the browser sent and moves the page it concerns on.
  Shot handle(const std::string& message, const platform::StopFlags& flags, const Deliver& deliver,
              std::size_t& delivered);
  Shot begin_picture(Page& page, std::size_t n, const std::string& url, std::chrono::milliseconds limit,
                     const platform::StopFlags& flags);
  Shot capture(Page& page, const platform::StopFlags& flags);
  Shot next_message(platform::Deadline deadline, const platform::StopFlags& flags, std::string& message);
  Shot fail(Shot shot);
  std::string log_tail() const;
  void close();

  std::filesystem::path browser_;
  CameraSetup setup_;
  std::filesystem::path profile_;
  platform::Child child_;
  platform::ChannelPipes pipes_;
  std::string buffer_;
  std::size_t scanned_ = 0;
  std::uint64_t next_id_ = 0;
  std::vector<Page> pages_;
  bool spoke_ = false;  // the browser has answered at least once
  std::optional<Shot> broken_;
};

}  // namespace orvek::host
