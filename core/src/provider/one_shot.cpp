/*
 * Chooses the provider for a one-shot command and sends its single streamed request.
 * resolve_provider gives the choice; a caller may pass it to start_completion early and hand the
 * started curl to stream_completion through options.started. Both functions check the key, resolve
 * the endpoint and derive the stream options in the same way, so the early curl fits the later
 * request.
 */
#include "provider/one_shot.hpp"

#include <cstdlib>

#include "base/utf8.hpp"
#include "config/provider_keys.hpp"
#include "config/settings.hpp"
#include "config/model_catalog.hpp"
#include "provider/model_turn.hpp"
#include "provider/reply_parse.hpp"
#include "provider/stream_turn.hpp"

namespace orvek::provider {

Result<ProviderChoice> resolve_provider(const std::optional<std::string>& model_override) {
  const config::Settings settings = config::load_settings();
  // An active provider settles the matter: if it lacks a key the result is an error, not a fall
  // back to ANTHROPIC_API_KEY.
  if (const config::ProviderSettings* entry = config::active_provider_settings(settings)) {
    std::string key = config::resolve_api_key(*entry);
    if (is_local_endpoint(entry->base_url) || !utf8::trim(key).empty()) {
      return ProviderChoice{entry->base_url, std::move(key), entry->kind,
                            model_override ? *model_override : entry->model};
    }
    // The managed base is an internal name, so this message leaves the address out.
    if (config::is_managed_base(entry->base_url))
      return make_error("The active provider has no Orvek API key. Add one in Settings.");
    return make_error("The active provider (" + entry->base_url +
                      ") has no API key. Add one in Settings, or point it at a local engine such as "
                      "http://127.0.0.1:8898/v1, which needs none.");
  }
  const char* env = std::getenv("ANTHROPIC_API_KEY");
  // An empty variable, or one that is not valid UTF-8, counts as not set.
  if (env != nullptr && *env != '\0' && utf8::is_valid(env)) {
    return ProviderChoice{std::string(kAnthropicPublicBase), std::string(env), ProviderKind::Anthropic,
                          model_override ? *model_override : std::string(kAnthropicFallbackModel)};
  }
  return make_error(
      "No provider configured. Set one up in the desktop app's Settings — a local engine like "
      "http://127.0.0.1:8898/v1 needs no key — or export ANTHROPIC_API_KEY.");
}

// Blank counts as missing, since request_headers would send such a key as no key at all.
bool needs_api_key(const ProviderEndpoint& endpoint) {
  return !is_local_endpoint(endpoint.base_url) && utf8::trim(endpoint.api_key).empty();
}

namespace {

// on_piece is not carried over here; stream_completion passes it to stream_request itself.
StreamTurnOptions stream_options_of(const CompletionOptions& options) {
  StreamTurnOptions out;
  out.cancel = options.cancel;
  out.stall_limit = options.stall_limit;
  out.started = options.started;
  return out;
}

}  // namespace

std::optional<net::StartedFetch> start_completion(const ProviderChoice& choice, const CompletionOptions& options) {
  const ProviderEndpoint endpoint = choice.endpoint();
  if (needs_api_key(endpoint)) return std::nullopt;
  auto started = start_stream(resolve_endpoint(endpoint), stream_options_of(options));
  if (!started.ok()) return std::nullopt;
  return std::move(started).value();
}

TurnResult stream_completion(const ProviderChoice& choice, const ChatRequest& request,
                             const CompletionOptions& options) {
  const ProviderEndpoint endpoint = choice.endpoint();
  // Uses the endpoint as configured, while the body below is built for the resolved kind.
  const ChatRequest prepared = prepare_chat_request(endpoint, request);
  if (needs_api_key(endpoint)) return ProviderError::message(std::string(kNoApiKeyMessage));
  const ProviderEndpoint resolved = resolve_endpoint(endpoint);
  JsonValue body = chat_request_body(resolved.kind, prepared);
  // OpenAI's own API refuses "max_tokens" for its current models.
  adapt_body_to_endpoint(body, resolved);
  // This and the step before edit the body in place, so both must come before json::compact turns
  // it into text.
  add_streaming_keys(body, resolved.kind);
  return redact_provider_error(
      stream_request(resolved, json::compact(body), {}, options.on_piece, stream_options_of(options)).result,
      endpoint.api_key);
}

}  // namespace orvek::provider
