/*
 * Runs one model turn as a streamed HTTP request. stream_model_turn builds the body, and
 * stream_request sends it and feeds the chunks to an SseReader that works on a StreamAccumulator,
 * while a ProgressWatch thread stops the transfer on cancel or silence. Afterwards a fixed order
 * of checks decides how the transfer ended, and finish_tool_calls makes the reply. An I/O error or
 * an empty reply is handed to send_model_turn for a repeat without streaming, unless the ending
 * was final.
 */
#include "provider/stream_turn.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/size_text.hpp"
#include "base/utf8.hpp"
#include "config/model_catalog.hpp"
#include "net/client.hpp"
#include "provider/model_request.hpp"
#include "provider/model_turn.hpp"
#include "provider/reply_parse.hpp"
#include "provider/request_body.hpp"
#include "provider/sse_reader.hpp"

namespace orvek::provider {

namespace {

// The cancel flag set here is the caller's own. stream_request swaps it for the flag of its
// ProgressWatch on each attempt, while start_stream uses it as it is.
net::Request streaming_request(const std::string& url, const Headers& headers, const std::string& body,
                               const StreamTurnOptions& options) {
  net::Request request = model_request(url, headers, body);
  request.stall_limit = options.stall_limit;
  request.cancel = options.cancel;
  return request;
}

// Stands in for the cancel flag curl is run with: set by the caller's cancel,
// or when no reply data came for the stall limit. curl's own speed limit
// cannot tell keep-alive comments from progress.
struct ProgressWatch {
  // Ends the transfer, for one of three causes: the caller's cancel, a stall, or a reply past the
  // size limit, which stream_request sets from outside. The flag below tells a stall apart.
  std::atomic<bool> stop{false};
  std::atomic<bool> stalled{false};

  explicit ProgressWatch(const StreamTurnOptions& options)
      : cancel_(options.cancel), limit_(options.stall_limit), last_(now_ms()) {
    // Started in the body, once the other members are initialised, because the thread reads them
    // at once. The stall clock runs from construction, so time spent connecting counts too.
    thread_ = std::thread([this] { watch(); });
  }
  ~ProgressWatch() { end(); }
  // The thread holds this object's address, so it must not be copied.
  ProgressWatch(const ProgressWatch&) = delete;
  ProgressWatch& operator=(const ProgressWatch&) = delete;

  void progressed() { last_.store(now_ms()); }
  // May be called twice: stream_request ends the watch before reading its flags, and the
  // destructor then finds nothing left to join.
  void end() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // A steady clock, so that a change of the system time does not look like a stall.
  static std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void watch() {
    const std::int64_t limit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit_).count();
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (cancel_ && cancel_->load()) stop.store(true);
      if (now_ms() - last_.load() >= limit_ms) {
        stalled.store(true);
        stop.store(true);
      }
      // Waiting releases the mutex, which lets end() set done_ and wake the thread early.
      // Otherwise the flags are looked at about every 25 ms.
      wake_.wait_for(lock, std::chrono::milliseconds(25));
    }
  }

  // Not owned, and may be null when the caller offers no way to cancel.
  const std::atomic<bool>* cancel_;
  std::chrono::seconds limit_;
  std::atomic<std::int64_t> last_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// True when a request without streaming could still do better: after an I/O error, or for a reply
// with no text, no calls and no stop reason. Other kinds of error are kept as the answer.
bool needs_whole_reply(const TurnResult& result) {
  if (!result.ok()) return result.error().kind == ProviderError::Kind::Io;
  const ModelReply& reply = result.reply();
  return reply.tool_calls.empty() && utf8::trim(reply.text).empty() && reply.stop_reason.empty();
}

}  // namespace

StreamedReply stream_request(const ProviderEndpoint& resolved, const std::string& body,
                         const std::vector<std::string>& tool_names, const StreamObserver& observer,
                         const StreamTurnOptions& options) {
  const std::string url = request_url(resolved.kind, resolved.base_url);
  const Headers headers = request_headers(resolved.kind, resolved.api_key);
  StreamAccumulator acc;
  std::string last_stderr;
  const net::Request request = streaming_request(url, headers, body, options);
  for (int attempt = 0;; ++attempt) {
    // The reader is new for each attempt but the accumulator is shared by them, so a retry is
    // allowed only while no line has been read.
    SseReader reader(resolved.kind, acc, observer);
    ProgressWatch watch(options);
    net::Request attempt_request = request;
    attempt_request.cancel = &watch.stop;
    bool too_large = false;
    const auto on_chunk = [&](std::string_view chunk) {
      // Further chunks can arrive before the stop takes effect; dropping them keeps the
      // accumulator from growing.
      if (too_large) return;
      const std::uint64_t before = reader.progress();
      reader.feed(chunk);
      // Leaving before progressed() lets the stall clock run on.
      if (reader.progress() == before) return;
      watch.progressed();
      std::size_t size = acc.text.size();
      // Thinking is not part of the size, as the accumulator does not keep it.
      for (const auto& [index, call] : acc.partial_calls) size += call.arguments.size();
      if (size > options.max_reply_bytes) {
        too_large = true;
        watch.stop.store(true);
      }
    };
    const auto started = std::chrono::steady_clock::now();
    // A fetch started beforehand goes to the first attempt only.
    auto output = net::fetch_streamed(attempt_request, on_chunk, attempt == 0 ? options.started : nullptr);
    // Joins the thread, so the stalled flag can no longer change while it is read below.
    watch.end();
    if (!output.ok()) return {ProviderError::io(output.error())};
    const net::Response& out = output.value();
    // The size limit and the stall stop the transfer through the same flag as a cancel, so they
    // are tested first; the Cancelled ending would hide them.
    if (too_large)
      return {ProviderError::message("the reply grew past " + size_text(options.max_reply_bytes) +
                                     " and was stopped"),
              StreamEnding::TooLarge};
    if (watch.stalled.load())
      return {ProviderError::io("the model server sent nothing for " + std::to_string(options.stall_limit.count()) +
                                " seconds"),
              StreamEnding::Stalled};
    if (out.ending == net::Ending::Cancelled || (options.cancel && options.cancel->load()))
      return {ProviderError::message(std::string(kCancelledMessage)), StreamEnding::Cancelled};
    if (out.ending != net::Ending::Completed) return {ProviderError::io("curl request failed: " + out.error)};
    // Comes before the questions to the reader below, so that their answers cover the whole
    // stream.
    reader.finish();
    if (reader.failure()) return {ProviderError::io(*reader.failure())};
    if (out.curl_exit != 0) {
      last_stderr = utf8::is_valid(out.error) ? std::string(utf8::trim(out.error)) : std::string();
      // curl reports the speed limit as a timeout (28); a connect timeout is
      // told apart by ending well before the stall limit.
      if (out.curl_exit == 28 && std::chrono::steady_clock::now() - started >= options.stall_limit)
        return {ProviderError::io("the model server sent nothing for " + std::to_string(options.stall_limit.count()) +
                                  " seconds: " + last_stderr),
                StreamEnding::Stalled};
      // At most three attempts, with pauses of 400 and 800 ms. After a first line the observer may
      // already have been given text, and a retry would deliver it twice.
      if (!reader.saw_line() && attempt < 2 && is_retryable_curl_exit(out.curl_exit)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400 * (attempt + 1)));
        continue;
      }
      return {ProviderError::io("curl request failed: " + last_stderr)};
    }
    if (reader.error_event()) return {ProviderError::message(*reader.error_event())};
    // Without event data there is no reply to build, so the error text comes from the status and
    // whatever else was received.
    if (!reader.saw_data()) {
      if (is_refusal(out.status))
        return {ProviderError::message(refusal_text(out.status, url, reader.non_event_text()))};
      return {ProviderError::message(error_text_from_body(reader.non_event_text()))};
    }
    ModelReply reply = finish_tool_calls(std::move(acc));
    // A reply without its end marker may miss any part: its text is not the
    // answer and its tool calls must not run. One that brought nothing yet is
    // left to the whole-reply repeat, like an empty stream.
    if (!reader.finished() &&
        (!reply.tool_calls.empty() || !utf8::trim(reply.text).empty() || !reply.stop_reason.empty()))
      return {ProviderError::io(std::string(kCutOffMessage)), StreamEnding::CutOff};
    // Looks for calls written into the text itself, but only when tools were offered and no
    // regular call came.
    if (resolved.kind == ProviderKind::OpenAi && !tool_names.empty() && reply.tool_calls.empty())
      reply.tool_calls = tool_calls_from_text(reply.text, tool_names);
    return {std::move(reply)};
  }
}

// Needs only the endpoint, which must already be resolved: the url and headers are built as in
// stream_request, and the body is left empty.
Result<net::StartedFetch> start_stream(const ProviderEndpoint& resolved, const StreamTurnOptions& options) {
  const std::string url = request_url(resolved.kind, resolved.base_url);
  return net::StartedFetch::start_streamed(
      streaming_request(url, request_headers(resolved.kind, resolved.api_key), std::string(), options));
}

TurnResult stream_model_turn(const ProviderEndpoint& endpoint, const std::string& model,
                             const std::optional<std::string>& system,
                             const std::vector<protocol::AgentMessage>& history,
                             const std::vector<protocol::ToolDefinition>& tools, const StreamObserver& observer,
                             const StreamTurnOptions& options) {
  const std::uint64_t max_tokens = config::max_output_tokens(endpoint.base_url, model);
  const std::optional<std::string> composed = config::compose_system_prompt(endpoint.base_url, system);
  // Tested before anything is sent, on the key as the caller gave it. A local endpoint may do
  // without one.
  if (!is_local_endpoint(endpoint.base_url) && utf8::trim(endpoint.api_key).empty())
    return ProviderError::message(std::string(kNoApiKeyMessage));

  const ProviderEndpoint resolved = resolve_endpoint(endpoint);
  JsonValue body_json = agent_request_body(resolved.kind, model, max_tokens, composed, history, tools);
  adapt_body_to_endpoint(body_json, resolved);
  add_streaming_keys(body_json, resolved.kind);
  const std::string body = json::compact(body_json);

  std::vector<std::string> tool_names;
  tool_names.reserve(tools.size());
  for (const auto& tool : tools) tool_names.push_back(tool.name);

  StreamedReply outcome = stream_request(resolved, body, tool_names, observer, options);
  // Done before the returns below, so neither of them passes on the result as it came from
  // stream_request.
  TurnResult result = redact_provider_error(std::move(outcome.result), endpoint.api_key);
  // A stop or a stall is final: repeating the request without streaming would
  // ignore the Stop, or wait on the same silent server with no limit at all.
  if (outcome.ending != StreamEnding::Result) return result;
  // The repeat gets the caller's endpoint and system prompt, not the resolved and composed ones
  // made above. It has no observer, so its text comes only with the result.
  if (needs_whole_reply(result)) return send_model_turn(endpoint, model, max_tokens, system, history, tools);
  return result;
}

}  // namespace orvek::provider
