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

std::size_t browsers_for(std::size_t stills, std::size_t cores) {
  // One browser per eight stills, and never more than a quarter of the
  // cores: the rest encode.
  const std::size_t by_work = (stills + 7) / 8;
  return std::clamp<std::size_t>(std::min(by_work, cores / 4), 1, 8);
}

StillShots::StillShots(StillSetup setup, std::vector<StillJob> jobs)
    : setup_(std::move(setup)), jobs_(std::move(jobs)), pictures_(jobs_.size()) {
  const std::size_t count = std::clamp<std::size_t>(setup_.browsers, 1, std::max<std::size_t>(jobs_.size(), 1));
  running_ = count;
  threads_.reserve(count);
  // Each browser is started by the thread that uses it, so it dies with
  // that thread (and with us, however we end).
  for (std::size_t t = 0; t < count; ++t) threads_.emplace_back([this] { work(); });
}

StillShots::~StillShots() {
  stop();
  for (auto& t : threads_) t.join();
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

void StillShots::work() {
  host::CameraSetup camera_setup;
  camera_setup.width = setup_.width;
  camera_setup.height = setup_.height;
  camera_setup.profile_parent = setup_.work;
  camera_setup.die_with_parent = true;
  host::PageCamera camera(setup_.browser, camera_setup);
  bool one_run_each = false;
  const platform::StopFlags flags{setup_.cancel, &stop_};
  for (std::size_t n = next_++; n < jobs_.size() && !stop_.load(); n = next_++) {
    if (flags.raised()) {
      finish(n, {}, cancelled_text());
      break;
    }
    std::string png;
    std::optional<std::string> error;
    host::Shot shot;
    if (!one_run_each) shot = camera.photograph(file_url(jobs_[n].page), setup_.frame_limit, flags);
    if (!one_run_each && shot.end == host::Shot::End::Unanswered) one_run_each = true;
    if (one_run_each) {
      error = one_run(n, png);
    } else {
      switch (shot.end) {
        case host::Shot::End::Taken: png = std::move(shot.png); break;
        case host::Shot::End::TimedOut: error = late_text(setup_.frame_limit); break;
        case host::Shot::End::Stopped: error = cancelled_text(); break;
        case host::Shot::End::Failed: error = "the browser failed on a frame: " + shot.message; break;
        case host::Shot::End::Unanswered: break;
      }
    }
    // Stopped for the encoder's sake: its own error is the one that counts.
    if (error && stop_.load() && !(setup_.cancel && setup_.cancel->load())) break;
    finish(n, std::move(png), std::move(error));
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    --running_;
  }
  changed_.notify_all();
}

Result<std::string> StillShots::take(std::size_t n) {
  std::unique_lock<std::mutex> g(lock_);
  // A failure of a later still stops the work, but this one may still come.
  changed_.wait(g, [&] { return pictures_[n].has_value() || running_ == 0 || (failure_ && failure_->first <= n); });
  if (pictures_[n]) {
    std::string png = std::move(*pictures_[n]);
    pictures_[n].reset();
    return png;
  }
  if (failure_) return make_error(failure_->second);
  return make_error(cancelled_text());
}

}  // namespace orvek::motion
