/*
 * Picks a local web address out of free text and polls an address until it gives an HTTP status.
 * The search cuts text into tokens at blanks, quotes and brackets and returns the first that fits.
 * The wait repeats short requests with pauses, and both its outcomes come back as plain sentences.
 */
#include "process/app_url.hpp"

#include <chrono>
#include <thread>

#include "base/utf8.hpp"
#include "net/client.hpp"

namespace orvek::process {
namespace {

using namespace std::chrono_literals;

bool starts_with_http(std::string_view s) { return s.starts_with("http://") || s.starts_with("https://"); }

bool is_separator(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '"': case '\'':
    case '(': case ')': case '<': case '>': case '`':
      return true;
    default:
      return false;
  }
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

}  // namespace

std::optional<std::string> find_local_url(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_separator(text[pos])) ++pos;
    std::size_t end = pos;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view token = text.substr(pos, end - pos);
    pos = end;
    if (!starts_with_http(token)) continue;
    // Lowercased only for the host test; the returned address keeps its own spelling.
    const std::string lower = utf8::to_lower(token);
    if (lower.find("localhost") == std::string::npos && lower.find("127.0.0.1") == std::string::npos &&
        lower.find("0.0.0.0") == std::string::npos)
      continue;
    std::string url(token);
    while (!url.empty() && (url.back() == '.' || url.back() == ',' || url.back() == '!' || url.back() == ';'))
      url.pop_back();
    // Stepping on by 9, the length of "localhost", resumes behind the inserted text.
    for (std::size_t at = url.find("0.0.0.0"); at != std::string::npos; at = url.find("0.0.0.0", at + 9))
      url.replace(at, 7, "localhost");
    return url;
  }
  return std::nullopt;
}

std::string wait_for_url(const std::string& url, std::uint64_t limit_secs, const std::atomic<bool>* cancel) {
  if (!starts_with_http(url)) return "error: only http(s) URLs";
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    net::Request request;
    request.url = url;
    request.output_file = "/dev/null";  // any answer will do; its body is not needed
    request.max_time = 5s;
    request.deadline = 10s;  // curl's own limit should end it first
    request.cancel = cancel;
    // An error status such as 404 or 500 counts as an answer too, as it shows that a server is
    // listening.
    if (auto ran = net::fetch(request); ran && ran->ending == net::Ending::Completed && ran->status != 0)
      return url + " responded with HTTP " + std::to_string(ran->status);
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    // Checked after an attempt, so a limit of 0 still makes one request, and a slow last request
    // can run past the limit.
    if (cancelled(cancel) || static_cast<std::uint64_t>(elapsed.count()) >= limit_secs)
      return url + " did not respond within " + std::to_string(limit_secs) +
             "s — is the server running? Check app_logs.";
    // Pauses about 600 ms between attempts, in 12 slices so that a raised flag is noticed within
    // about 50 ms.
    for (int i = 0; i < 12 && !cancelled(cancel); ++i) std::this_thread::sleep_for(50ms);
  }
}

}  // namespace orvek::process
