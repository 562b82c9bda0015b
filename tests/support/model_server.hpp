#pragma once
// A model server of our own on 127.0.0.1 for tests: it answers requests in the
// Anthropic Messages ("/v1/messages") and OpenAI Chat Completions
// ("/chat/completions") formats, whole or streamed (when the body asks for
// "stream": true), from a script of turns, serves "/props", and keeps a log of
// every request for assertions.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace orvek::test {

struct ScriptedToolCall {
  std::string id;
  std::string name;
  // The argument text in the pieces a stream delivers; a whole reply joins them.
  std::vector<std::string> argument_fragments;
};

struct ScriptedTurn {
  std::vector<std::string> text;      // reply text in stream fragments
  std::vector<std::string> thinking;  // reasoning fragments (before the text)
  std::vector<ScriptedToolCall> calls;
  // Empty: the format's usual reason ("end_turn"/"tool_use", "stop"/"tool_calls").
  std::string stop_reason;
  bool hit_output_limit = false;  // "max_tokens" / "length"
  std::uint64_t input_tokens = 0, output_tokens = 0, cache_read_tokens = 0, cache_write_tokens = 0;

  int http_status = 200;    // anything else answers `error_body` as is
  std::string error_body;
  std::optional<std::string> raw_body;      // answered as is with status 200 (whole replies)
  std::optional<std::string> stream_error;  // a streamed reply breaks off with this error message
  bool close_without_reply = false;         // read the request, then hang up
  // A streamed reply sends this many of its events (all when none), then
  // hangs up, or with `stall` keeps the connection open and silent until the
  // client gives up or the server stops.
  std::optional<std::size_t> events_before_end;
  bool stall = false;
  // While stalled, a keep-alive comment (": keep-alive") this often.
  std::optional<std::chrono::milliseconds> keep_alive_every;

  static ScriptedTurn say(std::string text);
  static ScriptedTurn call(std::string id, std::string name, std::vector<std::string> argument_fragments);
  static ScriptedTurn http_error(int status, std::string body);
  ScriptedTurn& usage(std::uint64_t input, std::uint64_t output, std::uint64_t cache_read = 0,
                      std::uint64_t cache_write = 0);
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower case, in arrival order
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
  JsonValue json() const;  // the body parsed; null when it is not JSON
};

class ModelServer {
 public:
  ModelServer();
  ~ModelServer();
  ModelServer(const ModelServer&) = delete;
  ModelServer& operator=(const ModelServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;         // "http://127.0.0.1:PORT" (the Anthropic form)
  std::string openai_base_url() const;  // base_url() + "/v1"

  void push(ScriptedTurn turn);
  std::size_t turns_left() const;
  // A plain JSON answer for the next request to `path` (other than the model
  // paths), as a small stand-in for any web site; answers are used in order.
  void push_reply(std::string path, int status, std::string body);
  // The "/props" reply; none answers 404.
  void set_props(std::optional<std::string> body);
  std::vector<RecordedRequest> requests() const;

 private:
  void serve();
  void handle(int fd);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::deque<ScriptedTurn> turns_;
  std::optional<std::string> props_;
  std::deque<std::tuple<std::string, int, std::string>> replies_;
  std::vector<RecordedRequest> log_;
  std::thread thread_;
};

// The body of each "data:" line of a server-sent event stream, "[DONE]" left out.
std::vector<std::string> sse_data_lines(std::string_view stream);

}  // namespace orvek::test
