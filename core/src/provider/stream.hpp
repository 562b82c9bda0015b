#pragma once
// Reading a streamed reply one server-sent event at a time: the pieces shown
// as they arrive, and the state that becomes the finished reply.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "provider/endpoint.hpp"
#include "provider/reply.hpp"
#include "provider/stream_event.hpp"

namespace orvek::provider {

struct StreamDelta {
  enum class Kind { Text, Thinking, ToolCall };
  Kind kind = Kind::Text;
  std::string_view text;       // Text / Thinking: the fragment
  std::string_view name;       // ToolCall: the tool name so far
  std::string_view arguments;  // ToolCall: the whole argument text so far
};

using StreamObserver = std::function<void(const StreamDelta&)>;

struct PartialToolCall {
  std::string id;
  std::string name;
  std::string arguments;
};

struct StreamAccumulator {
  std::string text;
  std::string stop_reason;
  protocol::TokenUsage usage;
  std::map<std::uint64_t, PartialToolCall> partial_calls;  // by call index
};

// Per event: usage_from_stream_event on `acc.usage` first, then apply_stream_event.
void apply_stream_event(StreamAccumulator& acc, ProviderKind kind, const JsonValue& event,
                        const StreamObserver& observer);
void usage_from_stream_event(ProviderKind kind, const JsonValue& event, protocol::TokenUsage& usage);
// The same on the fields of an event read from its text (see stream_event.hpp).
void apply_stream_event(StreamAccumulator& acc, ProviderKind kind, const StreamEvent& event,
                        const StreamObserver& observer);
void usage_from_stream_event(ProviderKind kind, const StreamEvent& event, protocol::TokenUsage& usage);
// Consumes the accumulator. Arguments that are empty or blank mean {} (a tool
// without parameters), not a malformed call.
ModelReply finish_tool_calls(StreamAccumulator&& acc);
std::uint64_t cached_prompt_tokens(const JsonValue& usage);

}  // namespace orvek::provider
