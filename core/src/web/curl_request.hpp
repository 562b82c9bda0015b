#pragma once
// One HTTP request as one run of curl. The reply body is judged by its
// content, never by the HTTP status: curl is not asked to fail on one, so only
// a transfer that did not work ends with a non-zero exit.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace orvek::docs {

enum class CurlLimit { MaxTime, ConnectTimeout };
enum class CurlBody { None, Text, File, Stdin };

struct CurlRequest {
  std::string url;  // must be http:// or https://
  // Empty: curl's own choice (GET, or POST when a body is sent). Else "-X" and this.
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;  // secret ones travel on descriptor 3
  std::string user_agent;                                     // empty: curl's own
  CurlBody body_kind = CurlBody::None;
  // Text: the body itself, sent on standard input (so it never shows in a
  // process listing). File: the path. Stdin: the bytes fed on standard input.
  std::string body;
  CurlLimit limit_kind = CurlLimit::MaxTime;
  std::uint32_t limit_secs = 30;
  bool follow_redirects = false;  // "-L", restricted to http(s) targets
  const std::atomic<bool>* cancel = nullptr;
};

struct CurlReply {
  int exit_code = 0;
  std::string body;  // standard output, raw bytes
  std::string error;  // standard error, raw bytes
  bool ok() const { return exit_code == 0; }
};

// The child curl would be started as, and what it reads on standard input.
struct CurlInvocation {
  platform::SpawnOptions spawn;
  std::string stdin_data;
};
Result<CurlInvocation> curl_invocation(const CurlRequest& request);

// Runs the request. Fails with "could not run curl: <reason>" when curl cannot
// be started, "curl failed: <reason>" when its end was not seen (cancelled, or
// the guard deadline passed). A non-zero exit is a reply, not a failure.
Result<CurlReply> run_curl(const CurlRequest& request);

}  // namespace orvek::docs
