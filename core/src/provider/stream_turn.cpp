#include "provider/stream_turn.hpp"

#include <thread>

#include "base/utf8.hpp"
#include "platform/process.hpp"
#include "config/model_catalog.hpp"
#include "provider/curl_command.hpp"
#include "provider/model_turn.hpp"
#include "provider/reply_parse.hpp"
#include "provider/request_body.hpp"
#include "provider/sse_reader.hpp"

namespace orvek::provider {

namespace {

platform::SpawnOptions streaming_curl(const std::string& url, const Headers& headers,
                                      std::chrono::seconds stall_limit) {
  platform::SpawnOptions spawn = curl_command(url, headers, true);
  // Before "--data-binary @-", which stays last.
  const auto at = spawn.args.end() - 2;
  spawn.args.insert(at, {"--speed-limit", "1", "--speed-time", std::to_string(stall_limit.count())});
  return spawn;
}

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
  for (int attempt = 0;; ++attempt) {
    SseReader reader(resolved.kind, acc, observer);
    platform::RunOptions run;
    run.stdin_data = body;
    run.cancel = options.cancel;
    run.on_stdout = [&reader](std::string_view chunk) { reader.feed(chunk); };
    const auto started = std::chrono::steady_clock::now();
    auto output = platform::run(streaming_curl(url, headers, options.stall_limit), run);
    if (!output.ok()) return {ProviderError::io(output.error())};
    const platform::RunOutput& out = output.value();
    if (out.end == platform::RunEnd::Cancelled || (options.cancel && options.cancel->load()))
      return {ProviderError::message(std::string(kCancelledMessage)), StreamEnding::Cancelled};
    reader.finish();
    if (reader.failure()) return {ProviderError::io(*reader.failure())};
    if (out.exit_code != 0) {
      last_stderr = utf8::is_valid(out.err) ? std::string(utf8::trim(out.err)) : std::string();
      // curl reports the speed limit as a timeout (28); a connect timeout is
      // told apart by ending well before the stall limit.
      if (out.exit_code == 28 && std::chrono::steady_clock::now() - started >= options.stall_limit)
        return {ProviderError::io("the model server sent nothing for " + std::to_string(options.stall_limit.count()) +
                                  " seconds: " + last_stderr),
                StreamEnding::Stalled};
      if (!reader.saw_line() && attempt < 2 && is_retryable_curl_exit(out.exit_code)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400 * (attempt + 1)));
        continue;
      }
      return {ProviderError::io("curl request failed: " + last_stderr)};
    }
    if (reader.error_event()) return {ProviderError::message(*reader.error_event())};
    if (!reader.saw_data()) return {ProviderError::message(error_text_from_body(reader.non_event_text()))};
    ModelReply reply = finish_tool_calls(std::move(acc));
    if (resolved.kind == ProviderKind::OpenAi && !tool_names.empty() && reply.tool_calls.empty())
      reply.tool_calls = tool_calls_from_text(reply.text, tool_names);
    return {std::move(reply)};
  }
}

TurnResult stream_model_turn(const ProviderEndpoint& endpoint, const std::string& model,
                             const std::optional<std::string>& system,
                             const std::vector<agent::AgentMessage>& history,
                             const std::vector<tools::ToolDefinition>& tools, const StreamObserver& observer,
                             const StreamTurnOptions& options) {
  const std::uint64_t max_tokens = max_output_tokens(endpoint.base_url, model);
  const std::optional<std::string> composed = compose_system_prompt(endpoint.base_url, system);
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
  TurnResult result = redact_provider_error(std::move(outcome.result));
  // A stop or a stall is final: repeating the request without streaming would
  // ignore the Stop, or wait on the same silent server with no limit at all.
  if (outcome.ending != StreamEnding::Result) return result;
  if (needs_whole_reply(result)) return send_model_turn(endpoint, model, max_tokens, system, history, tools);
  return result;
}

}  // namespace orvek::provider
