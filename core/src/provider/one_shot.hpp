#pragma once
// Single model requests of the console's one-shot commands (`ask`, `edit` and
// its repair loop): which endpoint, key and model they use, and one streamed
// request whose reply is collected whole before anything is shown.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/client.hpp"
#include "provider/endpoint.hpp"
#include "provider/reply.hpp"
#include "provider/request_body.hpp"
#include "provider/stream.hpp"

namespace orvek::provider {

struct ProviderChoice {
  std::string base_url;  // as configured; may be the managed sentinel
  std::string api_key;   // as found, not trimmed; a secret
  ProviderKind kind = ProviderKind::Anthropic;
  std::string model;

  ProviderEndpoint endpoint() const { return {base_url, api_key, kind}; }
};

// The public Anthropic API, used when no provider is configured but
// ANTHROPIC_API_KEY is set.
inline constexpr std::string_view kAnthropicPublicBase = "https://api.anthropic.com";
inline constexpr std::string_view kAnthropicFallbackModel = "claude-opus-4-8";

// The active provider of the settings, else the Anthropic API with the key in
// ANTHROPIC_API_KEY. `model_override`, when given, is the model even if empty.
// The error is a sentence for the user.
Result<ProviderChoice> resolve_provider(const std::optional<std::string>& model_override);

// True when a request to this endpoint would lack a key it needs.
bool needs_api_key(const ProviderEndpoint& endpoint);

struct CompletionOptions {
  // Raised (by Ctrl-C) to kill curl and end the request at once.
  const std::atomic<bool>* cancel = nullptr;
  // A stream silent for this long is given up.
  std::chrono::seconds stall_limit{180};
  // Every text, thinking and tool-call piece as it arrives (none: not shown).
  StreamObserver on_piece;
  // A curl already waiting for this request (start_completion).
  net::StartedFetch* started = nullptr;
};

// curl for a stream_completion to `choice` with these options, started now so
// that its start-up overlaps the caller's work. Nothing when the request
// would not be sent (a key it needs is missing) or curl cannot be started:
// the request then starts its own.
std::optional<net::StartedFetch> start_completion(const ProviderChoice& choice, const CompletionOptions& options);

// One streamed request. A reply carries the joined text deltas, the summed
// usage and the stop reason the stream gave; a failure is a Message (the
// provider's or the key check's text) or Io (curl, pipes, a non-zero exit).
TurnResult stream_completion(const ProviderChoice& choice, const ChatRequest& request,
                             const CompletionOptions& options = {});

}  // namespace orvek::provider
