#include "provider/one_shot.hpp"

#include <cstdlib>
#include <thread>

#include "base/utf8.hpp"
#include "config/provider_keys.hpp"
#include "config/settings.hpp"
#include "platform/process.hpp"
#include "provider/catalog.hpp"
#include "provider/curl_command.hpp"
#include "provider/model_turn.hpp"
#include "provider/reply_parse.hpp"
#include "provider/sse_reader.hpp"
#include "provider/stream.hpp"
#include "provider/stream_turn.hpp"

namespace orvek::provider {

Result<ProviderChoice> resolve_provider(const std::optional<std::string>& model_override) {
  const config::Settings settings = config::load_settings();
  if (const config::ProviderSettings* entry = config::active_provider_settings(settings)) {
    std::string key = config::resolve_api_key(*entry);
    if (is_local_endpoint(entry->base_url) || !utf8::trim(key).empty()) {
      return ProviderChoice{entry->base_url, std::move(key), entry->kind,
                            model_override ? *model_override : entry->model};
    }
    if (is_managed_base(entry->base_url))
      return make_error("The active provider has no Orvek API key. Add one in Settings.");
    return make_error("The active provider (" + entry->base_url +
                      ") has no API key. Add one in Settings, or point it at a local engine such as "
                      "http://127.0.0.1:8898/v1, which needs none.");
  }
  const char* env = std::getenv("ANTHROPIC_API_KEY");
  if (env != nullptr && *env != '\0' && utf8::is_valid(env)) {
    return ProviderChoice{std::string(kAnthropicPublicBase), std::string(env), ProviderKind::Anthropic,
                          model_override ? *model_override : std::string(kAnthropicFallbackModel)};
  }
  return make_error(
      "No provider configured. Set one up in the desktop app's Settings — a local engine like "
      "http://127.0.0.1:8898/v1 needs no key — or export ANTHROPIC_API_KEY.");
}

bool needs_api_key(const ProviderEndpoint& endpoint) {
  return !is_local_endpoint(endpoint.base_url) && utf8::trim(endpoint.api_key).empty();
}

namespace {

platform::SpawnOptions streaming_curl(const std::string& url, const Headers& headers,
                                      std::chrono::seconds stall_limit) {
  platform::SpawnOptions spawn = curl_command(url, headers, true);
  // Before "--data-binary @-", which stays last.
  spawn.args.insert(spawn.args.end() - 2,
                    {"--speed-limit", "1", "--speed-time", std::to_string(stall_limit.count())});
  return spawn;
}

TurnResult run_attempts(const ProviderEndpoint& resolved, const std::string& body, const CompletionOptions& options) {
  const std::string url = request_url(resolved.kind, resolved.base_url);
  const Headers headers = request_headers(resolved.kind, resolved.api_key);
  const StreamObserver ignore_pieces;
  for (int attempt = 0;; ++attempt) {
    // Each attempt starts from nothing: a retry only follows an attempt that
    // printed no line at all.
    StreamAccumulator acc;
    SseReader reader(resolved.kind, acc, ignore_pieces);
    platform::RunOptions run;
    run.stdin_data = body;
    run.cancel = options.cancel;
    run.on_stdout = [&reader](std::string_view chunk) { reader.feed(chunk); };
    const auto started = std::chrono::steady_clock::now();
    auto output = platform::run(streaming_curl(url, headers, options.stall_limit), run);
    if (!output.ok()) return ProviderError::io(output.error());
    const platform::RunOutput& out = output.value();
    if (out.end == platform::RunEnd::Cancelled || (options.cancel && options.cancel->load()))
      return ProviderError::message(std::string(kCancelledMessage));
    reader.finish();
    if (reader.failure()) return ProviderError::io(*reader.failure());
    if (out.exit_code != 0) {
      const std::string err = utf8::is_valid(out.err) ? std::string(utf8::trim(out.err)) : std::string();
      // curl reports the stall limit as a timeout (28); a connect timeout ends
      // well before it.
      if (out.exit_code == 28 && std::chrono::steady_clock::now() - started >= options.stall_limit)
        return ProviderError::io("the model server sent nothing for " +
                                 std::to_string(options.stall_limit.count()) + " seconds: " + err);
      if (!reader.saw_line() && attempt < 2 && is_retryable_curl_exit(out.exit_code)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400 * (attempt + 1)));
        continue;
      }
      return ProviderError::io("curl request failed: " + err);
    }
    if (reader.error_event()) return ProviderError::message(*reader.error_event());
    if (!reader.saw_data()) return ProviderError::message(error_text_from_body(reader.non_event_text()));
    ModelReply reply;
    reply.text = std::move(acc.text);
    reply.usage = acc.usage;
    reply.stop_reason = std::move(acc.stop_reason);
    return reply;
  }
}

}  // namespace

TurnResult stream_completion(const ProviderChoice& choice, const ChatRequest& request,
                             const CompletionOptions& options) {
  const ProviderEndpoint endpoint = choice.endpoint();
  const ChatRequest prepared = prepare_chat_request(endpoint, request);
  if (needs_api_key(endpoint)) return ProviderError::message(std::string(kNoApiKeyMessage));
  const ProviderEndpoint resolved = resolve_endpoint(endpoint);
  JsonValue body = chat_request_body(resolved.kind, prepared);
  // OpenAI's own API refuses "max_tokens" for its current models.
  adapt_body_to_endpoint(body, resolved);
  add_streaming_keys(body, resolved.kind);
  return redact_provider_error(run_attempts(resolved, json::compact(body), options));
}

}  // namespace orvek::provider
