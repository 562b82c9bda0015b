#pragma once
// The export's stills photographed on a few pages of one kept browser at once
// and handed over in video order, each as PNG bytes, while the encoder takes
// the ones before it; only a few pictures wait to be taken at any time. A
// browser that cannot be driven over its debugging channel photographs each
// page in a run of its own instead.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace orvek::motion {

struct StillJob {
  std::filesystem::path page;  // the frame page to photograph
  std::filesystem::path png;   // where a one-run browser writes its picture
};

struct StillSetup {
  std::filesystem::path browser;
  unsigned width = 0, height = 0;
  std::filesystem::path work;  // browser profiles live here, cleared with it
  std::chrono::milliseconds frame_limit{90'000};
  const std::atomic<bool>* cancel = nullptr;
  std::size_t pages = 1;  // photographed at once
};

// Pages worth opening for `stills` pictures on `cores` processors: each
// photographs on a core of its own, and the encoder needs cores too.
std::size_t pages_for(std::size_t stills, std::size_t cores);
// Pictures made but not yet taken, at most, with `pages` at work: enough for
// every page to go on while the encoder is busy, few enough to keep memory small.
std::size_t pictures_waiting(std::size_t pages);

class StillShots {
 public:
  // Starts photographing at once, on threads of its own.
  StillShots(StillSetup setup, std::vector<StillJob> jobs);
  StillShots(const StillShots&) = delete;
  StillShots& operator=(const StillShots&) = delete;
  // Stops every browser and waits for the threads.
  ~StillShots();

  // Picture n, waiting until it is made; or the first failure by still
  // order (an error text) once picture n can no longer come.
  Result<std::string> take(std::size_t n);

  // Stops the remaining work (the encoder failed, say).
  void stop();

 private:
  void work();
  // Whether picture n may be begun: now, or (with `wait`) once enough before
  // it are taken; false once the work stops.
  bool may_begin(std::size_t n, bool wait);
  std::optional<std::string> one_run(std::size_t n, std::string& png);
  void finish(std::size_t n, std::string png, std::optional<std::string> error);

  StillSetup setup_;
  std::vector<StillJob> jobs_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::optional<std::string>> pictures_;
  std::optional<std::pair<std::size_t, std::string>> failure_;
  std::size_t taken_ = 0;  // pictures handed over
  bool running_ = true;
  std::thread thread_;
};

}  // namespace orvek::motion
