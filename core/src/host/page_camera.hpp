#pragma once
// A headless browser kept for many pictures: started once, then told over its
// debugging channel (NUL-separated JSON messages on descriptors 3 and 4) to
// open each page and photograph it. A still costs a page load instead of a
// browser start.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

 private:
  Shot start(platform::Deadline deadline, const platform::StopFlags& flags);
  // Sends one command (to the page's session when `on_page`) and waits for
  // its answer; page load events seen meanwhile are remembered.
  Shot call(const std::string& method, const std::string& params, bool on_page, platform::Deadline deadline,
            const platform::StopFlags& flags, std::string* result_json);
  // Sends one command without waiting; its number is `next_id_`.
  Shot send(const std::string& method, const std::string& params, bool on_page, platform::Deadline deadline,
            const platform::StopFlags& flags);
  // Photographs the loaded page into `result_json`, asking again while the
  // browser keeps an earlier request unanswered.
  Shot capture(platform::Deadline deadline, const platform::StopFlags& flags, std::string& result_json);
  // Reads messages until the answer to any command numbered `first` to
  // `last` (first 0: until the awaited page has loaded), noting page load
  // events on the way.
  Shot pump(platform::Deadline deadline, const platform::StopFlags& flags, std::uint64_t first, std::uint64_t last,
            std::string* result_json);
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
  std::string session_;
  std::string loaded_loader_;  // the last page whose load event arrived
  std::string awaited_loader_;
  bool spoke_ = false;         // the browser has answered at least once
  std::optional<Shot> broken_;
};

}  // namespace orvek::host
