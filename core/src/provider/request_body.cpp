/*
 * Turns a conversation, its tools and its token limit into the JSON body of a model request, in
 * the OpenAI or the Anthropic form. Agent turns go through build_request_body, which picks a
 * helper for each part by provider kind; plain chats go through chat_request_body. The last two
 * functions change a finished body in place, so they must run after one of the builders; they
 * touch different keys, so their own order does not matter. Nothing is kept between calls.
 */
#include "provider/request_body.hpp"

#include <variant>

#include "config/model_catalog.hpp"

namespace orvek::provider {

namespace {

JsonValue ephemeral() { return JsonValue{{"type", "ephemeral"}}; }

// The OpenAI form carries a call's arguments as a string holding JSON, not as a nested object, so
// the input is serialized here on its own. The strict handler makes dump throw on invalid UTF-8;
// the catch then yields an empty object, so one bad call does not stop the rest of the history
// from being built.
std::string arguments_text(const JsonValue& input) {
  try {
    return input.dump(-1, ' ', false, JsonValue::error_handler_t::strict);
  } catch (const JsonValue::exception&) {
    return "{}";  // e.g. a string holding invalid UTF-8
  }
}

JsonValue openai_tools(const std::vector<protocol::ToolDefinition>& tools) {
  JsonValue out = JsonValue::array();
  for (const auto& tool : tools) {
    out.push_back({{"type", "function"},
                   {"function",
                    {{"name", tool.name}, {"description", tool.description}, {"parameters", json::to_value(tool.parameters)}}}});
  }
  return out;
}

// Carries the same three values as openai_tools, but flat: there is no "function" wrapper, and the
// parameter schema goes under "input_schema".
JsonValue anthropic_tools(const std::vector<protocol::ToolDefinition>& tools) {
  JsonValue out = JsonValue::array();
  for (const auto& tool : tools) {
    out.push_back(
        {{"name", tool.name}, {"description", tool.description}, {"input_schema", json::to_value(tool.parameters)}});
  }
  return out;
}

// The system prompt is sent as a list with one text block instead of a bare string, because
// "cache_control" can only be attached to a block.
JsonValue anthropic_system(const std::string& system) {
  return JsonValue::array({JsonValue{{"type", "text"}, {"text", system}, {"cache_control", ephemeral()}}});
}

// Maps the history to OpenAI messages in order, with the system prompt as the first message. One
// history entry can become several messages: a ToolResults with three results gives three "tool"
// messages, and an empty one gives none.
JsonValue openai_messages(const std::optional<std::string>& system, const std::vector<protocol::AgentMessage>& messages) {
  JsonValue out = JsonValue::array();
  if (system) out.push_back({{"role", "system"}, {"content", *system}});
  for (const auto& message : messages) {
    if (const auto* user = std::get_if<protocol::UserText>(&message)) {
      out.push_back({{"role", "user"}, {"content", user->text}});
    } else if (const auto* with_images = std::get_if<protocol::UserWithImages>(&message)) {
      JsonValue parts = JsonValue::array();
      for (const auto& image : with_images->images) {
        // Images travel inline as data URLs, for example "data:image/png;base64,...", and come
        // before the text that goes with them.
        parts.push_back({{"type", "image_url"},
                         {"image_url", {{"url", "data:" + image.media_type + ";base64," + image.data_base64}}}});
      }
      parts.push_back({{"type", "text"}, {"text", with_images->text}});
      out.push_back({{"role", "user"}, {"content", std::move(parts)}});
    } else if (const auto* assistant = std::get_if<protocol::AssistantTurn>(&message)) {
      JsonValue entry{{"role", "assistant"}};
      // "content" is written in all three cases: the text when there is some, null when the turn
      // holds only tool calls, and an empty string when it holds neither. Unlike the Anthropic
      // form, an empty turn is kept here.
      if (!assistant->text.empty())
        entry["content"] = assistant->text;
      else if (!assistant->calls.empty())
        entry["content"] = nullptr;
      else
        entry["content"] = "";
      // The key is added only for a turn that made calls, so a plain answer carries no empty
      // "tool_calls" list.
      if (!assistant->calls.empty()) {
        JsonValue calls = JsonValue::array();
        for (const auto& call : assistant->calls) {
          calls.push_back({{"id", call.id},
                           {"type", "function"},
                           {"function", {{"name", call.name}, {"arguments", arguments_text(call.input)}}}});
        }
        entry["tool_calls"] = std::move(calls);
      }
      out.push_back(std::move(entry));
    } else if (const auto* results = std::get_if<protocol::ToolResults>(&message)) {
      for (const auto& result : results->results)
        out.push_back({{"role", "tool"}, {"tool_call_id", result.id}, {"content", result.content}});
    }
  }
  return out;
}

// Maps each history entry to at most one message whose content is a list of blocks. Tool results
// have no role of their own here: three results become three "tool_result" blocks inside a single
// "user" message, each tied to its call by "tool_use_id".
JsonValue anthropic_messages(const std::vector<protocol::AgentMessage>& messages) {
  JsonValue out = JsonValue::array();
  for (const auto& message : messages) {
    JsonValue content = JsonValue::array();
    const char* role = "user";
    if (const auto* user = std::get_if<protocol::UserText>(&message)) {
      content.push_back({{"type", "text"}, {"text", user->text}});
    } else if (const auto* with_images = std::get_if<protocol::UserWithImages>(&message)) {
      for (const auto& image : with_images->images) {
        content.push_back(
            {{"type", "image"},
             {"source", {{"type", "base64"}, {"media_type", image.media_type}, {"data", image.data_base64}}}});
      }
      content.push_back({{"type", "text"}, {"text", with_images->text}});
    } else if (const auto* assistant = std::get_if<protocol::AssistantTurn>(&message)) {
      role = "assistant";
      if (!assistant->text.empty()) content.push_back({{"type", "text"}, {"text", assistant->text}});
      // The text block, if any, comes before the calls. "input" stays a JSON value here, whereas
      // the OpenAI form needs it as a string.
      for (const auto& call : assistant->calls)
        content.push_back({{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", call.input}});
    } else if (const auto* results = std::get_if<protocol::ToolResults>(&message)) {
      for (const auto& result : results->results)
        content.push_back({{"type", "tool_result"}, {"tool_use_id", result.id}, {"content", result.content}});
    }
    if (content.empty()) continue;  // the API rejects an empty content list
    out.push_back({{"role", role}, {"content", std::move(content)}});
  }
  // Puts a cache mark on the last block of the last message, so the provider can reuse the prefix
  // up to that point on the next turn. It must run after the loop, since only then is the last
  // kept message known; the mark lives in the built JSON and not in the history.
  if (!out.empty()) {
    JsonValue& last = out.back()["content"];
    if (last.is_array() && !last.empty() && last.back().is_object()) last.back()["cache_control"] = ephemeral();
  }
  return out;
}

}  // namespace

// "tools" is written even when the list is empty, as []. The system prompt takes a different path
// per kind: a first message for OpenAI, a top-level "system" key for Anthropic, left out when
// there is none.
JsonValue build_request_body(ProviderKind kind, const std::string& model, std::uint64_t max_tokens,
                             const std::optional<std::string>& system,
                             const std::vector<protocol::AgentMessage>& messages,
                             const std::vector<protocol::ToolDefinition>& tools) {
  JsonValue body = JsonValue::object();
  body["model"] = model;
  body["max_tokens"] = max_tokens;
  if (kind == ProviderKind::OpenAi) {
    body["messages"] = openai_messages(system, messages);
    body["tools"] = openai_tools(tools);
  } else {
    body["messages"] = anthropic_messages(messages);
    body["tools"] = anthropic_tools(tools);
    if (system) body["system"] = anthropic_system(*system);
  }
  return body;
}

JsonValue agent_request_body(ProviderKind kind, const std::string& model, std::uint64_t max_tokens,
                             const std::optional<std::string>& system,
                             const std::vector<protocol::AgentMessage>& messages,
                             const std::vector<protocol::ToolDefinition>& tools) {
  JsonValue body = build_request_body(kind, model, max_tokens, system, messages, tools);
  if (tools.empty()) body.erase("tools");
  return body;
}

// Works on a copy, so the caller's request keeps its own system prompt; model, messages and token
// limit pass through unchanged.
ChatRequest prepare_chat_request(const ProviderEndpoint& endpoint, const ChatRequest& request) {
  ChatRequest out = request;
  out.system = config::compose_system_prompt(endpoint.base_url, request.system);
  return out;
}

// Roles and contents are copied as they are, with no merging or dropping of empty messages. The
// system prompt is placed as in build_request_body, and for Anthropic it is the only part that
// gets a cache mark.
JsonValue chat_request_body(ProviderKind kind, const ChatRequest& request) {
  JsonValue body = JsonValue::object();
  body["model"] = request.model;
  body["max_tokens"] = request.max_tokens;
  JsonValue messages = JsonValue::array();
  if (kind == ProviderKind::OpenAi && request.system)
    messages.push_back({{"role", "system"}, {"content", *request.system}});
  for (const auto& message : request.messages)
    messages.push_back({{"role", message.role}, {"content", message.content}});
  body["messages"] = std::move(messages);
  if (kind == ProviderKind::Anthropic && request.system) body["system"] = anthropic_system(*request.system);
  return body;
}

void add_streaming_keys(JsonValue& body, ProviderKind kind) {
  body["stream"] = true;
  // In the OpenAI format a stream reports token usage only when asked to; without this key the
  // reply would arrive with no counts.
  if (kind == ProviderKind::OpenAi) body["stream_options"] = {{"include_usage", true}};
}

void adapt_body_to_endpoint(JsonValue& body, const ProviderEndpoint& resolved) {
  // Other servers that speak the OpenAI format keep "max_tokens"; the key is renamed only for
  // OpenAI's own host.
  if (resolved.kind != ProviderKind::OpenAi || !is_openai_host(resolved.base_url)) return;
  if (auto it = body.find("max_tokens"); it != body.end()) {
    // The value is moved out before the erase, which destroys the element and invalidates the
    // iterator. A second call finds no "max_tokens" and changes nothing.
    JsonValue limit = std::move(*it);
    body.erase("max_tokens");
    body["max_completion_tokens"] = std::move(limit);
  }
}

}  // namespace orvek::provider
