#pragma once
// One model turn of the agent run, streamed: the reply is read event by event
// as curl prints it and every piece goes to the observer, so the front ends
// can show it while it arrives. When the stream fails locally or yields
// nothing usable, the turn is repeated once without streaming.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "net/client.hpp"
#include "protocol/conversation.hpp"
#include "provider/endpoint.hpp"
#include "provider/reply.hpp"
#include "provider/stream.hpp"
#include "protocol/tool_definition.hpp"

namespace orvek::provider {

struct StreamTurnOptions {
  // Set by the run's Stop: curl (and all it started) is killed and the turn
  // ends at once with kCancelledMessage, without the whole-reply repeat.
  const std::atomic<bool>* cancel = nullptr;
  // A stream that sends no reply data for this long is given up (keep-alive
  // comments do not count), so a stalled server never hangs a run.
  std::chrono::seconds stall_limit{180};
  // A reply (text and tool-call arguments) larger than this ends the turn
  // with an error instead of filling memory.
  std::size_t max_reply_bytes = std::size_t{32} * 1024 * 1024;
  // A curl already waiting for this request (start_stream), used by the
  // first attempt.
  net::StartedFetch* started = nullptr;
};

inline constexpr std::string_view kCancelledMessage = "the model request was cancelled";
inline constexpr std::string_view kCutOffMessage =
    "the reply was cut off: the model server closed the stream before the reply was complete";
inline constexpr std::string_view kEmptyStreamMessage = "the model server closed the connection without sending a reply";

// How a streamed request ended when it gave no result of its own.
enum class StreamEnding { Result, Cancelled, Stalled, CutOff, TooLarge };

struct StreamedReply {
  TurnResult result;
  StreamEnding ending = StreamEnding::Result;
};

// One request `body` to an already resolved endpoint, streamed through curl
// and retried (twice at most) only when curl failed before printing a line.
// With `tool_names`, tool calls an OpenAI-format model wrote as text are read
// back from the reply.
StreamedReply stream_request(const ProviderEndpoint& resolved, const std::string& body,
                             const std::vector<std::string>& tool_names, const StreamObserver& observer,
                             const StreamTurnOptions& options);

// curl for a stream_request to `resolved` with these options, started before
// the body is known (see net::StartedFetch).
Result<net::StartedFetch> start_stream(const ProviderEndpoint& resolved, const StreamTurnOptions& options);

// `endpoint` as configured (not resolved); `system` not yet composed. Blocks
// until curl exits, the stall limit strikes or the cancel flag is set. The
// observer gets every text, thinking and tool-call piece in arrival order.
TurnResult stream_model_turn(const ProviderEndpoint& endpoint, const std::string& model,
                             const std::optional<std::string>& system,
                             const std::vector<protocol::AgentMessage>& history,
                             const std::vector<protocol::ToolDefinition>& tools, const StreamObserver& observer,
                             const StreamTurnOptions& options = {});

}  // namespace orvek::provider
