#pragma once
// One HTTP request and its answer, as the curl client takes and gives them.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvek::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A body held in memory or streamed stops here unless the request says otherwise.
inline constexpr std::size_t kDefaultBodyCap = std::size_t{64} * 1024 * 1024;

// Beyond curl's own --max-time, how long we wait before stopping it ourselves.
inline constexpr std::chrono::seconds kMaxTimeGrace{10};

// What a mail transfer adds to a request (imap://, imaps://, smtp://, smtps://).
struct MailTransfer {
  // "name:password"; a secret, so it reaches curl only through the piped config.
  std::string login;
  std::string mail_from;               // SMTP envelope sender
  std::vector<std::string> mail_rcpt;  // SMTP envelope recipients
  // The body is uploaded (SMTP message, IMAP APPEND) rather than posted.
  bool upload = false;
  // Refuse to go on without TLS (STARTTLS on the plain schemes). Off only for
  // a loopback server, which never leaves the machine.
  bool require_tls = true;
};

struct Request {
  std::string url;     // http:// or https:// only (mail schemes with `mail`)
  std::string method;  // empty: GET, or POST when a body is sent
  // Sent in this order. Those that carry credentials (is_secret_header)
  // travel in a curl config read from a pipe, never on the command line.
  Headers headers;
  std::string user_agent;           // empty: curl's own
  std::optional<std::string> body;  // sent on standard input, so it never shows in a process listing
  // When set (and no body), curl sends this file's bytes, reading it itself
  // (posted, or uploaded for a mail transfer with `upload`).
  std::filesystem::path body_file;
  std::optional<MailTransfer> mail;
  // When set, the body is written to this file instead of being returned.
  std::filesystem::path output_file;
  bool follow_redirects = false;  // to http(s) targets only

  std::optional<std::chrono::seconds> connect_timeout;  // curl's own
  std::optional<std::chrono::seconds> max_time;         // curl's own limit on the whole transfer
  // No byte for this long ends the transfer (curl exits with 28).
  std::optional<std::chrono::seconds> stall_limit;
  // Our own limit on the whole run, after which curl and all it started are
  // killed. None: max_time plus kMaxTimeGrace when max_time is set, else no limit.
  std::optional<std::chrono::milliseconds> deadline;
  const std::atomic<bool>* cancel = nullptr;  // when raised, curl's process tree is killed at once

  // The body is cut here and the transfer stopped; 0: no cap.
  std::size_t max_body_bytes = kDefaultBodyCap;
  bool want_headers = false;  // fill Response::headers
};

enum class Ending {
  Completed,  // curl ran to its own end (which may still be a failed transfer: see curl_exit)
  Cancelled,  // the cancel flag was raised
  TimedOut,   // the deadline passed
  TooLarge,   // the body passed max_body_bytes
};

struct Response {
  Ending ending = Ending::Completed;
  int curl_exit = 0;  // curl's exit code when it ran to its end: 0 when the transfer worked
  int status = 0;     // HTTP status of the final response; 0 when none arrived
  Headers headers;    // of the final response, names in lower case, when asked for
  std::string body;   // raw bytes, unless streamed or written to a file
  // Why the request failed: curl's own message as it printed it (e.g.
  // "curl: (7) Failed to connect ...\n") after a failed transfer, or ours
  // ("cancelled", "no answer within 40 seconds", ...) when it was stopped.
  std::string error;

  bool transferred() const { return ending == Ending::Completed && curl_exit == 0; }
  bool ok() const { return transferred() && status >= 200 && status < 300; }
};

}  // namespace orvek::net
