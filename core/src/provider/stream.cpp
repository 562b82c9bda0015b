/*
 * Folds the events of a streamed model reply, in OpenAI or Anthropic form, into a
 * StreamAccumulator and turns that into a ModelReply at the end. An event arrives as a StreamEvent
 * or as JSON that is first reduced to one, and is then handled by the branch for its ProviderKind.
 * Text and tool calls go to the accumulator and the observer, thinking to the observer alone.
 * Token counts go to whatever TokenUsage the caller passes. finish_tool_calls comes last, since it
 * moves the accumulator's contents out.
 */
#include "provider/stream.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "provider/json_path.hpp"

namespace orvek::provider {

namespace {

// The views in the delta point into the event or the accumulator, so an observer that keeps them
// past the call must copy. The test is needed because calling an empty std::function throws.
void report(const StreamObserver& observer, const StreamDelta& delta) {
  if (observer) observer(delta);
}

void apply_openai(StreamAccumulator& acc, const StreamEvent& event, const StreamObserver& observer) {
  if (event.reasoning_content && !event.reasoning_content->empty())
    report(observer, {StreamDelta::Kind::Thinking, *event.reasoning_content, {}, {}});
  if (event.content && !event.content->empty()) {
    acc.text += *event.content;
    report(observer, {StreamDelta::Kind::Text, *event.content, {}, {}});
  }
  if (event.finish_reason) acc.stop_reason = *event.finish_reason;
  if (!event.has_tool_calls) return;
  for (const StreamToolCallFragment& element : event.tool_calls) {
    // A missing index counts as 0, so fragments without one are joined into a single call.
    PartialToolCall& call = acc.partial_calls[element.index.value_or(0)];
    if (element.is_object) {
      // An empty id or name in a later fragment must not wipe the one already kept, and only
      // arguments are appended: name "read" with {"a" followed by name "" with :1} gives "read"
      // with {"a":1}.
      if (element.id && !element.id->empty()) call.id = *element.id;
      if (element.name && !element.name->empty()) call.name = *element.name;
      if (element.arguments) call.arguments += *element.arguments;
    }
    report(observer, {StreamDelta::Kind::ToolCall, {}, call.name, call.arguments});
  }
}

void apply_anthropic(StreamAccumulator& acc, const StreamEvent& event, const StreamObserver& observer) {
  if (!event.is_object || !event.type) return;
  const std::string_view type = *event.type;
  if (type == "message_delta") {
    if (event.delta_stop_reason) acc.stop_reason = *event.delta_stop_reason;
  } else if (type == "content_block_start") {
    if (!event.block_type || *event.block_type != "tool_use") return;
    PartialToolCall call;
    if (event.block_id) call.id = *event.block_id;
    if (event.block_name) call.name = *event.block_name;
    // Assignment replaces what an earlier start left at this index, so the arguments begin empty
    // again.
    acc.partial_calls[event.index.value_or(0)] = std::move(call);
  } else if (type == "content_block_delta") {
    if (!event.delta_type) return;
    const std::string_view delta_type = *event.delta_type;
    if (delta_type == "text_delta") {
      if (event.delta_text) {
        acc.text += *event.delta_text;
        report(observer, {StreamDelta::Kind::Text, *event.delta_text, {}, {}});
      }
    } else if (delta_type == "thinking_delta") {
      if (event.delta_thinking) report(observer, {StreamDelta::Kind::Thinking, *event.delta_thinking, {}, {}});
    } else if (delta_type == "input_json_delta") {
      // Only a tool_use start makes an entry, so JSON for a block that did not begin as one is
      // dropped here; operator[] would create a nameless call instead.
      auto it = acc.partial_calls.find(event.index.value_or(0));
      if (!event.delta_partial_json || it == acc.partial_calls.end()) return;
      it->second.arguments += *event.delta_partial_json;
      report(observer, {StreamDelta::Kind::ToolCall, {}, it->second.name, it->second.arguments});
    }
  }
}

}  // namespace

void apply_stream_event(StreamAccumulator& acc, ProviderKind kind, const StreamEvent& event,
                        const StreamObserver& observer) {
  if (kind == ProviderKind::OpenAi)
    apply_openai(acc, event, observer);
  else
    apply_anthropic(acc, event, observer);
}

void apply_stream_event(StreamAccumulator& acc, ProviderKind kind, const JsonValue& event,
                        const StreamObserver& observer) {
  StreamEvent fields;
  stream_event_from_json(event, fields);
  apply_stream_event(acc, kind, fields, observer);
}

std::uint64_t cached_prompt_tokens(const JsonValue& usage) {
  std::uint64_t best = 0;
  // The largest count is taken, not the sum, and a path without a count stands for 0.
  for (const char* path : {"/prompt_tokens_details/cached_tokens", "/cached_tokens", "/prompt_cache_hit_tokens"})
    best = std::max(best, count_at(usage, path).value_or(0));
  return best;
}

void usage_from_stream_event(ProviderKind kind, const StreamEvent& event, protocol::TokenUsage& usage) {
  if (!event.is_object) return;
  if (kind == ProviderKind::OpenAi) {
    if (!event.has_usage) return;
    usage.cache_read = std::max({event.usage_details_cached_tokens.value_or(0), event.usage_cached_tokens.value_or(0),
                                 event.usage_cache_hit_tokens.value_or(0)});
    const std::uint64_t prompt = event.usage_prompt_tokens.value_or(0);
    // Input leaves out the cached part: a prompt of 1000 with 800 cached gives 200. The comparison
    // keeps the unsigned subtraction from wrapping when the cached count is larger.
    usage.input = prompt > usage.cache_read ? prompt - usage.cache_read : 0;
    if (event.usage_completion_tokens) usage.output = *event.usage_completion_tokens;
    return;
  }
  if (!event.type) return;
  if (*event.type == "message_start") {
    // Counts overwrite the previous value and are not added up; a missing one leaves it as it was.
    if (event.message_input_tokens) usage.input = *event.message_input_tokens;
    if (event.message_cache_read_tokens) usage.cache_read = *event.message_cache_read_tokens;
    if (event.message_cache_creation_tokens) usage.cache_write = *event.message_cache_creation_tokens;
  } else if (*event.type == "message_delta") {
    if (event.usage_output_tokens) usage.output = *event.usage_output_tokens;
  }
}

void usage_from_stream_event(ProviderKind kind, const JsonValue& event, protocol::TokenUsage& usage) {
  StreamEvent fields;
  stream_event_from_json(event, fields);
  usage_from_stream_event(kind, fields, usage);
}

ModelReply finish_tool_calls(StreamAccumulator&& acc) {
  ModelReply reply;
  for (auto& [index, partial] : acc.partial_calls) {
    // A call without a name is left out. The map is ordered, so the rest follow by ascending
    // index.
    if (partial.name.empty()) continue;
    protocol::ToolCall call{std::move(partial.id), std::move(partial.name), JsonValue::object()};
    // The position is noted before the push, so it is the one this call gets in tool_calls: with a
    // nameless call at index 0 and unparsable arguments at index 1, malformed_calls holds 0. Such
    // a call stays in the reply with {} as its input.
    if (!utf8::trim(partial.arguments).empty()) {
      auto parsed = json::parse_value(partial.arguments);
      if (parsed.ok())
        call.input = std::move(parsed).value();
      else
        reply.malformed_calls.push_back(reply.tool_calls.size());
    }
    reply.tool_calls.push_back(std::move(call));
  }
  reply.text = std::move(acc.text);
  reply.stop_reason = std::move(acc.stop_reason);
  reply.usage = acc.usage;
  return reply;
}

}  // namespace orvek::provider
