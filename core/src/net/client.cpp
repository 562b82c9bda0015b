/*
 * Performs HTTP requests by running curl as a child process and turning its output into a
 * Response. Whole and streamed fetches share one path, which enforces the size cap and the
 * deadline and sorts out how the run ended. A streamed request can also be started before its body
 * is handed over: StartedFetch owns that waiting curl until a fetch with an identical command
 * takes it over, and otherwise kills it.
 */
#include "net/client.hpp"

#include "base/size_text.hpp"
#include "net/curl_command.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"

namespace orvek::net {

namespace {

// 30000 ms reads "30 seconds", while 1500 stays "1500 ms" so that nothing is rounded away.
std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " seconds";
  return std::to_string(limit.count()) + " ms";
}

// curl's own refusal of a body announced larger than --max-filesize.
constexpr int kCurlFileTooLarge = 63;

// An error result means curl could not be set up or run. Cancellation, timeout, an oversized reply
// and curl's own failures come back as a Response, so callers must look at its `ending` and
// `curl_exit` as well.
Result<Response> run(const Request& request, const ChunkSink* sink, StartedFetch* started) {
  auto spawn = curl_command(request, sink ? Delivery::Streamed : Delivery::Whole);
  if (!spawn.ok()) return std::move(spawn).take_error();
  std::optional<platform::Child> waiting;
  if (started) waiting = started->take_if_same(spawn.value());

  Response response;
  std::atomic<bool> over_cap{false};
  std::size_t delivered = 0;
  const std::size_t cap = request.max_body_bytes;

  platform::RunOptions run;
  run.cancel = request.cancel;
  run.stop = &over_cap;
  if (request.body) run.stdin_data = *request.body;
  std::optional<std::chrono::milliseconds> deadline = request.deadline;
  // An explicit deadline wins over one derived from max_time; with neither, no timeout is set.
  if (!deadline && request.max_time) deadline = *request.max_time + kMaxTimeGrace;
  run.timeout = deadline;
  // The hot path of a streamed reply: one call per pipe read, no copy.
  run.on_stdout = [&](std::string_view chunk) {
    if (over_cap.load(std::memory_order_relaxed)) return;
    // A cap of 0 means no limit. Trimming keeps `delivered` at or below `cap`, so the subtraction
    // cannot wrap. With a cap of 100 and 90 delivered, a chunk of 25 passes on 10 bytes and sets
    // the flag; a reply of exactly 100 does not.
    if (cap != 0 && chunk.size() > cap - delivered) {
      chunk = chunk.substr(0, cap - delivered);
      over_cap.store(true);
    }
    delivered += chunk.size();
    if (chunk.empty()) return;
    if (sink) {
      (*sink)(chunk);
    } else {
      response.body.append(chunk);
    }
  };

  auto out = waiting ? platform::run_started(std::move(*waiting), spawn.value().new_session, run)
                     : platform::run(std::move(spawn).value(), run);
  if (!out.ok()) return make_error("could not run curl: " + out.error());

  WriteOut written = split_write_out(out->err);
  response.status = written.status;
  response.headers = std::move(written.headers);
  response.error = std::move(written.rest);
  const bool too_large =
      over_cap.load() || (cap != 0 && out->end == platform::RunEnd::Exited && out->exit_code == kCurlFileTooLarge);
  // Judged before the other endings, because setting over_cap stops the run early and how it then
  // ended says nothing about the cause.
  if (too_large) {
    response.ending = Ending::TooLarge;
    response.curl_exit = out->end == platform::RunEnd::Exited ? out->exit_code : 0;
    response.error = "the reply is larger than " + size_text(cap);
  } else if (out->end == platform::RunEnd::Cancelled) {
    response.ending = Ending::Cancelled;
    response.error = "cancelled";
  } else if (out->end == platform::RunEnd::TimedOut) {
    response.ending = Ending::TimedOut;
    response.error = "no answer within " + duration_text(*deadline);
  } else {
    response.curl_exit = out->exit_code;
  }
  return response;
}

}  // namespace

Result<Response> fetch(const Request& request) { return run(request, nullptr, nullptr); }

Result<Response> fetch_streamed(const Request& request, const ChunkSink& sink, StartedFetch* started) {
  return run(request, &sink, started);
}

Result<StartedFetch> StartedFetch::start_streamed(const Request& request) {
  if (!request.body) return make_error("a request started ahead of its body must send one");
  // Must be the delivery that fetch_streamed asks for, or the commands would differ and the
  // waiting curl could not be taken over.
  auto spawn = curl_command(request, Delivery::Streamed);
  if (!spawn.ok()) return std::move(spawn).take_error();
  // A Ctrl-C or crash of ours closes curl's input, which would send what it
  // has so far: curl goes with us instead.
  spawn.value().die_with_parent = true;
  auto child = platform::spawn(spawn.value());
  if (!child.ok()) return make_error("could not run curl: " + child.error());
  return StartedFetch(std::move(spawn).value(), std::move(child).value());
}

StartedFetch::StartedFetch(platform::SpawnOptions spawn, platform::Child child)
    : spawn_(std::move(spawn)), child_(std::move(child)) {}

StartedFetch& StartedFetch::operator=(StartedFetch&& other) noexcept {
  if (this != &other) {
    // The curl already held is ended first, or replacing child_ would lose track of it.
    stop();
    spawn_ = std::move(other.spawn_);
    child_ = std::move(other.child_);
    // A moved-from optional still holds a value, so without the reset `other` would try to stop a
    // child it no longer owns.
    other.child_.reset();
  }
  return *this;
}

StartedFetch::~StartedFetch() { stop(); }

void StartedFetch::stop() {
  if (!child_) return;
  // Killed while its input is still open: curl never sees the end of a body.
  if (child_->pid() > 0 && !child_->reaped()) {
    platform::kill_process_tree(child_->pid());
    // Reaps the killed process, so no zombie is left behind.
    child_->wait();
  }
  child_.reset();
}

// Either way this object holds no child afterwards: a match hands it to the caller, a mismatch
// kills it and the caller starts a fresh curl.
std::optional<platform::Child> StartedFetch::take_if_same(const platform::SpawnOptions& spawn) {
  // die_with_parent differs by design; everything curl itself sees must match.
  const bool same = child_ && child_->pid() > 0 && !child_->reaped() && spawn.program == spawn_.program &&
                    spawn.args == spawn_.args && spawn.fd3_data == spawn_.fd3_data && spawn.env == spawn_.env &&
                    spawn.unset_env == spawn_.unset_env && spawn.cwd == spawn_.cwd &&
                    spawn.stdin_mode == spawn_.stdin_mode && spawn.new_session == spawn_.new_session;
  if (!same) {
    stop();
    return std::nullopt;
  }
  std::optional<platform::Child> out = std::move(child_);
  child_.reset();
  return out;
}

}  // namespace orvek::net
