#include "provider/stream.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "provider/json_path.hpp"

namespace orvek::provider {

namespace {

void report(const StreamObserver& observer, const StreamDelta& delta) {
  if (observer) observer(delta);
}

std::uint64_t index_of(const JsonValue& value) {
  if (!value.is_object()) return 0;
  auto it = value.find("index");
  if (it == value.end()) return 0;
  return count_of(*it).value_or(0);
}

void apply_openai(StreamAccumulator& acc, const JsonValue& event, const StreamObserver& observer) {
  if (const std::string* thinking = string_at(event, "/choices/0/delta/reasoning_content"); thinking && !thinking->empty())
    report(observer, {StreamDelta::Kind::Thinking, *thinking, {}, {}});
  if (const std::string* content = string_at(event, "/choices/0/delta/content"); content && !content->empty()) {
    acc.text += *content;
    report(observer, {StreamDelta::Kind::Text, *content, {}, {}});
  }
  if (const std::string* finish = string_at(event, "/choices/0/finish_reason")) acc.stop_reason = *finish;
  const JsonValue* calls = find_path(event, "/choices/0/delta/tool_calls");
  if (!calls || !calls->is_array()) return;
  for (const JsonValue& element : *calls) {
    PartialToolCall& call = acc.partial_calls[index_of(element)];
    if (element.is_object()) {
      if (const std::string* id = string_at(element, "/id"); id && !id->empty()) call.id = *id;
      if (const std::string* name = string_at(element, "/function/name"); name && !name->empty()) call.name = *name;
      if (const std::string* args = string_at(element, "/function/arguments")) call.arguments += *args;
    }
    report(observer, {StreamDelta::Kind::ToolCall, {}, call.name, call.arguments});
  }
}

void apply_anthropic(StreamAccumulator& acc, const JsonValue& event, const StreamObserver& observer) {
  const std::string* type = string_at(event, "/type");
  if (!event.is_object() || !type) return;
  if (*type == "message_delta") {
    if (const std::string* stop = string_at(event, "/delta/stop_reason")) acc.stop_reason = *stop;
  } else if (*type == "content_block_start") {
    const std::string* block_type = string_at(event, "/content_block/type");
    if (!block_type || *block_type != "tool_use") return;
    PartialToolCall call;
    if (const std::string* id = string_at(event, "/content_block/id")) call.id = *id;
    if (const std::string* name = string_at(event, "/content_block/name")) call.name = *name;
    acc.partial_calls[index_of(event)] = std::move(call);
  } else if (*type == "content_block_delta") {
    const std::string* delta_type = string_at(event, "/delta/type");
    if (!delta_type) return;
    if (*delta_type == "text_delta") {
      if (const std::string* text = string_at(event, "/delta/text")) {
        acc.text += *text;
        report(observer, {StreamDelta::Kind::Text, *text, {}, {}});
      }
    } else if (*delta_type == "thinking_delta") {
      if (const std::string* thinking = string_at(event, "/delta/thinking"))
        report(observer, {StreamDelta::Kind::Thinking, *thinking, {}, {}});
    } else if (*delta_type == "input_json_delta") {
      const std::string* fragment = string_at(event, "/delta/partial_json");
      auto it = acc.partial_calls.find(index_of(event));
      if (!fragment || it == acc.partial_calls.end()) return;
      it->second.arguments += *fragment;
      report(observer, {StreamDelta::Kind::ToolCall, {}, it->second.name, it->second.arguments});
    }
  }
}

}  // namespace

void apply_stream_event(StreamAccumulator& acc, ProviderKind kind, const JsonValue& event,
                        const StreamObserver& observer) {
  if (kind == ProviderKind::OpenAi)
    apply_openai(acc, event, observer);
  else
    apply_anthropic(acc, event, observer);
}

std::uint64_t cached_prompt_tokens(const JsonValue& usage) {
  std::uint64_t best = 0;
  for (const char* path : {"/prompt_tokens_details/cached_tokens", "/cached_tokens", "/prompt_cache_hit_tokens"})
    best = std::max(best, count_at(usage, path).value_or(0));
  return best;
}

void usage_from_stream_event(ProviderKind kind, const JsonValue& event, TokenUsage& usage) {
  if (!event.is_object()) return;
  if (kind == ProviderKind::OpenAi) {
    auto it = event.find("usage");
    if (it == event.end()) return;
    usage.cache_read = cached_prompt_tokens(*it);
    const std::uint64_t prompt = count_at(*it, "/prompt_tokens").value_or(0);
    usage.input = prompt > usage.cache_read ? prompt - usage.cache_read : 0;
    if (auto output = count_at(*it, "/completion_tokens")) usage.output = *output;
    return;
  }
  const std::string* type = string_at(event, "/type");
  if (!type) return;
  if (*type == "message_start") {
    if (auto v = count_at(event, "/message/usage/input_tokens")) usage.input = *v;
    if (auto v = count_at(event, "/message/usage/cache_read_input_tokens")) usage.cache_read = *v;
    if (auto v = count_at(event, "/message/usage/cache_creation_input_tokens")) usage.cache_write = *v;
  } else if (*type == "message_delta") {
    if (auto v = count_at(event, "/usage/output_tokens")) usage.output = *v;
  }
}

ModelReply finish_tool_calls(StreamAccumulator&& acc) {
  ModelReply reply;
  for (auto& [index, partial] : acc.partial_calls) {
    if (partial.name.empty()) continue;
    agent::ToolCall call{std::move(partial.id), std::move(partial.name), JsonValue::object()};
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
