#pragma once
// The one HTTP client: every request the system makes runs curl through here,
// with its body on standard input, its credentials on a pipe, a deadline, the
// cancel flag and a cap on the body.
#include <functional>
#include <string_view>

#include "base/result.hpp"
#include "net/request.hpp"

namespace orvek::net {

// Fails only when curl cannot be started ("could not run curl: <reason>") or
// the URL is refused ("only http(s) URLs are allowed"); every answer, HTTP
// error statuses and failed transfers included, is a Response.
Result<Response> fetch(const Request& request);

// Receives the body piece by piece as curl prints it, unbuffered ("-N"). The
// pieces are views into a read buffer, valid only during the call.
using ChunkSink = std::function<void(std::string_view)>;

// Like fetch, but the body goes to `sink` as it arrives (Response::body stays
// empty). A body over the cap is cut at the cap and the transfer stopped.
Result<Response> fetch_streamed(const Request& request, const ChunkSink& sink);

}  // namespace orvek::net
