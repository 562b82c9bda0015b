#pragma once
// The few fields of one streamed event that the accumulator reads, taken
// either from a parsed JSON value or straight from the event's text.
//
// Reading the text directly is what keeps the stream reader fast: a full JSON
// tree per event costs several times more than the rest of the reading. The
// direct reader only answers for texts it fully understands; anything unusual
// (a repeated key on the way to a field, a number at the edge of the double
// range, a lone surrogate escape, bytes that are not JSON) is handed back, and
// the caller parses the text as JSON instead, so both paths always agree.
#include <cstdint>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace orvek::provider {

struct StreamToolCallFragment {
  bool is_object = false;
  std::optional<std::uint64_t> index;
  std::optional<std::string_view> id;
  std::optional<std::string_view> name;       // /function/name
  std::optional<std::string_view> arguments;  // /function/arguments
};

// A field is set when the event holds a value of the expected type at its path.
// The views point into the event text, the parsed value, or `storage`.
struct StreamEvent {
  bool is_object = false;
  std::optional<std::string_view> error_message;  // /error/message

  // OpenAI chat completion chunks: /choices/0/...
  std::optional<std::string_view> reasoning_content;  // delta/reasoning_content
  std::optional<std::string_view> content;            // delta/content
  std::optional<std::string_view> finish_reason;      // finish_reason
  bool has_tool_calls = false;                        // delta/tool_calls is an array
  std::vector<StreamToolCallFragment> tool_calls;

  // /usage, in either format (it is present when the key is, whatever its value).
  bool has_usage = false;
  std::optional<std::uint64_t> usage_prompt_tokens;
  std::optional<std::uint64_t> usage_completion_tokens;
  std::optional<std::uint64_t> usage_details_cached_tokens;  // prompt_tokens_details/cached_tokens
  std::optional<std::uint64_t> usage_cached_tokens;
  std::optional<std::uint64_t> usage_cache_hit_tokens;  // prompt_cache_hit_tokens
  std::optional<std::uint64_t> usage_output_tokens;

  // Anthropic message events.
  std::optional<std::string_view> type;
  std::optional<std::uint64_t> index;
  std::optional<std::string_view> delta_type;
  std::optional<std::string_view> delta_text;
  std::optional<std::string_view> delta_thinking;
  std::optional<std::string_view> delta_partial_json;
  std::optional<std::string_view> delta_stop_reason;
  std::optional<std::string_view> block_type;  // content_block/type
  std::optional<std::string_view> block_id;
  std::optional<std::string_view> block_name;
  std::optional<std::uint64_t> message_input_tokens;  // message/usage/...
  std::optional<std::uint64_t> message_cache_read_tokens;
  std::optional<std::uint64_t> message_cache_creation_tokens;

  // Strings that had escapes, decoded (nodes never move, so views stay good).
  std::forward_list<std::string> storage;
};

// The fields of a parsed event; the views point into `event`.
void stream_event_from_json(const JsonValue& event, StreamEvent& out);

// Reads the fields straight from the text of one event, which must be valid
// UTF-8 (the stream reader checks every line). False when the text
// needs a full JSON parse to be judged (malformed or unusual); `out` is then
// left in an unspecified state.
bool scan_stream_event(std::string_view text, StreamEvent& out);

}  // namespace orvek::provider
