#pragma once
// The one HTTP client: every request the system makes runs curl through here,
// with its body on standard input, its credentials on a pipe, a deadline, the
// cancel flag and a cap on the body.
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "net/request.hpp"
#include "platform/process.hpp"

namespace orvek::net {

// Fails only when curl cannot be started ("could not run curl: <reason>") or
// the URL is refused ("only http(s) URLs are allowed"); every answer, HTTP
// error statuses and failed transfers included, is a Response.
Result<Response> fetch(const Request& request);

// Receives the body piece by piece as curl prints it, unbuffered ("-N"). The
// pieces are views into a read buffer, valid only during the call.
using ChunkSink = std::function<void(std::string_view)>;

class StartedFetch;

// Like fetch, but the body goes to `sink` as it arrives (Response::body stays
// empty). A body over the cap is cut at the cap and the transfer stopped.
// With `started`, the curl waiting there serves the request when it was
// started for the same command line; otherwise it is stopped and a fresh one
// runs. Either way `started` is used up.
Result<Response> fetch_streamed(const Request& request, const ChunkSink& sink, StartedFetch* started = nullptr);

// A curl started for a streamed request before its body is ready, so that
// curl's own start (loading its libraries, reading its piped config) overlaps
// the caller's work. It waits for the body on standard input; key headers
// still travel only through the pipe. Dropped unused, it is killed before its
// input is closed, so it never sends anything; and it dies with the thread
// that started it, which must therefore outlive the request.
class StartedFetch {
 public:
  // `request` as it will be sent, but for the body, which must be set (to
  // anything) so that curl reads one from standard input.
  static Result<StartedFetch> start_streamed(const Request& request);

  StartedFetch(StartedFetch&& other) noexcept = default;
  StartedFetch& operator=(StartedFetch&& other) noexcept;
  StartedFetch(const StartedFetch&) = delete;
  StartedFetch& operator=(const StartedFetch&) = delete;
  ~StartedFetch();

  // The waiting curl when it was started as `spawn` says; stopped otherwise.
  std::optional<platform::Child> take_if_same(const platform::SpawnOptions& spawn);

 private:
  StartedFetch(platform::SpawnOptions spawn, platform::Child child);
  void stop();

  platform::SpawnOptions spawn_;
  std::optional<platform::Child> child_;
};

}  // namespace orvek::net
