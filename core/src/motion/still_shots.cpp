#include "motion/still_shots.hpp"

#include <algorithm>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "host/browser.hpp"
#include "host/page_camera.hpp"
#include "motion/mp4_export.hpp"

namespace orvek::motion {

namespace stdfs = std::filesystem;

namespace {

std::string cancelled_text() { return "the export was cancelled"; }

std::string late_text(std::chrono::milliseconds limit) {
  return "the browser did not finish a frame within " + std::to_string(limit.count() / 1000) + " seconds";
}

}  // namespace

std::size_t pages_for(std::size_t stills, std::size_t cores) {
  // Another page starts a renderer of its own, and its first picture comes
  // about a second later, while the first page photographs several stills
  // meanwhile; and the starting renderer slows the first picture of all. So a
  // page is added only for each eight stills. Half the cores photograph, the
  // rest encode; past four pages the browser's own shared work is what waits.
  constexpr std::size_t kStillsPerPage = 8;
  return std::clamp<std::size_t>(std::min(stills / kStillsPerPage, cores / 2), 1, 4);
}

std::size_t pictures_waiting(std::size_t pages) { return pages + 2; }

StillShots::StillShots(StillSetup setup, std::vector<StillJob> jobs)
    : setup_(std::move(setup)), jobs_(std::move(jobs)), pictures_(jobs_.size()) {
  // The browser is started by the thread that uses it, so it dies with that
  // thread (and with us, however we end).
  thread_ = std::thread([this] { work(); });
}

StillShots::~StillShots() {
  stop();
  thread_.join();
}

void StillShots::stop() {
  stop_ = true;
  changed_.notify_all();
}

void StillShots::finish(std::size_t n, std::string png, std::optional<std::string> error) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (error) {
      if (!failure_ || failure_->first > n) failure_.emplace(n, std::move(*error));
      stop_ = true;
    } else {
      pictures_[n] = std::move(png);
    }
  }
  changed_.notify_all();
}

std::optional<std::string> StillShots::one_run(std::size_t n, std::string& png) {
  const StillJob& job = jobs_[n];
  // A stale image from an earlier run must never pass for this frame.
  std::error_code ec;
  stdfs::remove(job.png, ec);
  host::HeadlessJob shot;
  shot.output = host::HeadlessJob::Output::Screenshot;
  shot.url = file_url(job.page);
  shot.file = job.png;
  shot.width = setup_.width;
  shot.height = setup_.height;
  shot.settle = std::chrono::milliseconds(1200);
  shot.profile_parent = setup_.work;
  shot.die_with_parent = true;
  platform::RunOptions run;
  run.timeout = setup_.frame_limit;
  run.cancel = setup_.cancel;
  run.stop = &stop_;
  auto out = host::run_headless(setup_.browser, shot, run);
  if (!out.ok()) return "could not run the browser for a frame: " + out.error();
  if (out->end == platform::RunEnd::Cancelled) return cancelled_text();
  if (out->end == platform::RunEnd::TimedOut) return late_text(setup_.frame_limit);
  auto read = fs::read_file(job.png);
  stdfs::remove(job.png, ec);
  if (!read.ok()) {
    return "the browser did not produce a frame image: " + std::string(utf8::trim(utf8::decode_lossy(out->err)));
  }
  png = std::move(read).value();
  return std::nullopt;
}

bool StillShots::may_begin(std::size_t n, bool wait) {
  std::unique_lock<std::mutex> g(lock_);
  const std::size_t room = pictures_waiting(setup_.pages);
  const auto free = [&] { return n < taken_ + room; };
  if (!wait) return free() && !stop_.load();
  // Cancelling needs no taker to notice it.
  while (!free() && !stop_.load() && !(setup_.cancel && setup_.cancel->load())) {
    changed_.wait_for(g, std::chrono::milliseconds(100));
  }
  return free() && !stop_.load() && !(setup_.cancel && setup_.cancel->load());
}

void StillShots::work() {
  host::CameraSetup camera_setup;
  camera_setup.width = setup_.width;
  camera_setup.height = setup_.height;
  camera_setup.profile_parent = setup_.work;
  camera_setup.die_with_parent = true;
  const platform::StopFlags flags{setup_.cancel, &stop_};
  std::size_t from = 0;  // the first still the one-run way takes
  {
    host::PageCamera camera(setup_.browser, camera_setup);
    std::vector<std::string> urls;
    urls.reserve(jobs_.size());
    for (const auto& job : jobs_) urls.push_back(file_url(job.page));
    const host::Shot shot = camera.photograph_all(
        urls, setup_.pages, setup_.frame_limit, flags, [this](std::size_t n, bool wait) { return may_begin(n, wait); },
        [this](std::size_t n, std::string png) { finish(n, std::move(png), std::nullopt); });
    std::optional<std::string> error;
    switch (shot.end) {
      case host::Shot::End::Taken: from = jobs_.size(); break;
      case host::Shot::End::Unanswered: from = 0; break;  // nothing was photographed
      case host::Shot::End::TimedOut: error = late_text(setup_.frame_limit); break;
      case host::Shot::End::Stopped: error = cancelled_text(); break;
      case host::Shot::End::Failed: error = "the browser failed on a frame: " + shot.message; break;
    }
    if (error) {
      from = jobs_.size();
      // Stopped for the encoder's sake: its own error is the one that counts.
      if (!stop_.load() || (setup_.cancel && setup_.cancel->load())) finish(shot.picture, {}, std::move(error));
    }
  }
  for (std::size_t n = from; n < jobs_.size() && may_begin(n, true); ++n) {
    std::string png;
    auto error = flags.raised() ? std::optional<std::string>(cancelled_text()) : one_run(n, png);
    if (error && stop_.load() && !(setup_.cancel && setup_.cancel->load())) break;
    finish(n, std::move(png), std::move(error));
    if (error) break;
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    running_ = false;
  }
  changed_.notify_all();
}

Result<std::string> StillShots::take(std::size_t n) {
  std::unique_lock<std::mutex> g(lock_);
  // A failure of a later still stops the work, but this one may still come.
  changed_.wait(g, [&] { return pictures_[n].has_value() || !running_ || (failure_ && failure_->first <= n); });
  if (pictures_[n]) {
    std::string png = std::move(*pictures_[n]);
    pictures_[n].reset();
    taken_ = std::max(taken_, n + 1);
    g.unlock();
    changed_.notify_all();
    return png;
  }
  if (failure_) return make_error(failure_->second);
  return make_error(cancelled_text());
}

}  // namespace orvek::motion
