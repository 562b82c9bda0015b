/*
 * Turns a JSON answer of either wire format into a ModelReply, and a failed one into text for the
 * user. parse_reply looks for an error message first and then hands over to the parser of the
 * format, which also collects the usage. Fields that are absent or of the wrong type leave their
 * defaults instead of failing the reply. The two functions for error texts share body_message and
 * cut_body_text, and redact_provider_error is meant to run last, on the finished result.
 */
#include "provider/reply_parse.hpp"

#include <algorithm>
#include <optional>

#include "base/utf8.hpp"
#include "provider/json_path.hpp"
#include "provider/stream.hpp"

namespace orvek::provider {

namespace {

bool offers(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Argument text of a tool call: blank means a call without arguments.
bool parse_arguments(std::string_view text, JsonValue& out) {
  if (utf8::trim(text).empty()) {
    out = JsonValue::object();
    return true;
  }
  auto parsed = json::parse_value(text);
  if (!parsed.ok()) {
    // The input stays an object even on failure, so the call can be kept and its position marked
    // as malformed.
    out = JsonValue::object();
    return false;
  }
  out = std::move(parsed).value();
  return true;
}

ModelReply parse_openai(const JsonValue& reply, const std::vector<std::string>& tool_names) {
  ModelReply out;
  const JsonValue* message = find_path(reply, "/choices/0/message");
  if (const std::string* content = string_at(reply, "/choices/0/message/content")) out.text = *content;
  if (const std::string* finish = string_at(reply, "/choices/0/finish_reason")) out.stop_reason = *finish;
  const JsonValue* calls = message && message->is_object() ? find_path(*message, "/tool_calls") : nullptr;
  if (calls && calls->is_array()) {
    for (const JsonValue& element : *calls) {
      protocol::ToolCall call;
      if (const std::string* id = string_at(element, "/id")) call.id = *id;
      if (const std::string* name = string_at(element, "/function/name")) call.name = *name;
      const std::string* args = string_at(element, "/function/arguments");
      // Absent arguments count as "{}" and are not malformed. The size is read before the push
      // below, so it is the index this call is about to get: 0 for the first.
      if (!parse_arguments(args ? std::string_view(*args) : std::string_view("{}"), call.input))
        out.malformed_calls.push_back(out.tool_calls.size());
      out.tool_calls.push_back(std::move(call));
    }
  }
  // Calls written into the text are looked for when no structured ones came and tools were
  // offered. The text itself keeps them.
  if (out.tool_calls.empty() && !tool_names.empty()) out.tool_calls = tool_calls_from_text(out.text, tool_names);
  out.usage = usage_from_reply(ProviderKind::OpenAi, reply);
  return out;
}

ModelReply parse_anthropic(const JsonValue& reply) {
  ModelReply out;
  if (const std::string* stop = string_at(reply, "/stop_reason")) out.stop_reason = *stop;
  const JsonValue* content = find_path(reply, "/content");
  if (content && content->is_array()) {
    for (const JsonValue& block : *content) {
      const std::string* type = string_at(block, "/type");
      // A block without a string type is skipped. Other types, such as thinking, match neither
      // branch below and so stay out of the text.
      if (!block.is_object() || !type) continue;
      if (*type == "text") {
        if (const std::string* text = string_at(block, "/text")) out.text += *text;
      } else if (*type == "tool_use") {
        protocol::ToolCall call;
        if (const std::string* id = string_at(block, "/id")) call.id = *id;
        if (const std::string* name = string_at(block, "/name")) call.name = *name;
        auto input = block.find("input");
        call.input = input != block.end() ? *input : JsonValue::object();
        out.tool_calls.push_back(std::move(call));
      }
    }
  }
  // The output limit cuts a reply at its end, so the last call may be incomplete even though its
  // input is valid JSON. With two calls, position 1 is marked.
  if (out.stop_reason == "max_tokens" && !out.tool_calls.empty()) out.malformed_calls.push_back(out.tool_calls.size() - 1);
  out.usage = usage_from_reply(ProviderKind::Anthropic, reply);
  return out;
}

}  // namespace

TurnResult parse_reply(ProviderKind kind, const JsonValue& reply, const std::vector<std::string>& tool_names) {
  // An error message wins in both formats, even when the body also holds a reply.
  if (const std::string* message = string_at(reply, "/error/message")) return ProviderError::message(*message);
  if (kind == ProviderKind::OpenAi) return parse_openai(reply, tool_names);
  return parse_anthropic(reply);
}

// Both formats end up with the same meaning: input excludes tokens read from the cache. A count
// that is absent or not a non-negative integer becomes 0.
protocol::TokenUsage usage_from_reply(ProviderKind kind, const JsonValue& reply) {
  protocol::TokenUsage usage;
  if (kind == ProviderKind::Anthropic) {
    usage.input = count_at(reply, "/usage/input_tokens").value_or(0);
    usage.output = count_at(reply, "/usage/output_tokens").value_or(0);
    usage.cache_read = count_at(reply, "/usage/cache_read_input_tokens").value_or(0);
    usage.cache_write = count_at(reply, "/usage/cache_creation_input_tokens").value_or(0);
    return usage;
  }
  if (reply.is_object()) {
    if (auto it = reply.find("usage"); it != reply.end()) usage.cache_read = cached_prompt_tokens(*it);
  }
  const std::uint64_t prompt = count_at(reply, "/usage/prompt_tokens").value_or(0);
  // prompt_tokens includes the cached ones: 1000 with 800 cached gives an input of 200. The
  // comparison keeps the unsigned subtraction from wrapping when the cached count is the larger.
  usage.input = prompt > usage.cache_read ? prompt - usage.cache_read : 0;
  usage.output = count_at(reply, "/usage/completion_tokens").value_or(0);
  return usage;
}

namespace {

// The message a JSON error body carries, in the shapes servers use.
std::optional<std::string> body_message(const JsonValue& body) {
  // Tried in order, and a blank text passes on to the next path: {"error":{"message":"
  // "},"detail":"busy"} gives "busy". "/error" matches when the error is itself a string.
  for (const char* path : {"/error/message", "/error", "/message", "/detail"}) {
    if (const std::string* text = string_at(body, path)) {
      std::string_view t = utf8::trim(*text);
      if (!t.empty()) return std::string(t);
    }
  }
  return std::nullopt;
}

std::string cut_body_text(std::string_view trimmed) {
  constexpr std::size_t kMaxChars = 400;
  // Decoded before cutting, so the limit applies to valid text and counts characters, not bytes. A
  // text of 401 characters comes back as 400 and an ellipsis.
  std::string text = utf8::decode_lossy(trimmed);
  std::string_view cut = utf8::take_chars(text, kMaxChars);
  if (cut.size() == text.size()) return text;
  return std::string(cut) + "\u2026";
}

}  // namespace

// Falls back by steps: a fixed sentence for an empty body, the message inside a JSON body, else
// the start of the body as it came. JSON without a message is therefore shown raw here, unlike in
// refusal_text.
std::string error_text_from_body(std::string_view body) {
  std::string_view trimmed = utf8::trim(body);
  if (trimmed.empty()) return "the model server closed the connection without sending a reply";
  if (auto parsed = json::parse_value(trimmed); parsed.ok()) {
    if (auto message = body_message(parsed.value())) return *message;
  }
  return cut_body_text(trimmed);
}

std::string refusal_text(int status, std::string_view url, std::string_view body) {
  const std::string_view trimmed = utf8::trim(body);
  auto parsed = json::parse_value(trimmed);
  if (parsed.ok()) {
    if (auto message = body_message(parsed.value())) return *message;
  }
  // An empty body, "{}" or another JSON value without a message says nothing;
  // the status and the address at least say who refused and how.
  std::string text = "HTTP " + std::to_string(status) + " from " + std::string(url);
  // A body is quoted when it is not JSON: "Bad gateway" with status 502 gives "HTTP 502 from", the
  // URL, then ": Bad gateway". For "{}" the text ends after the URL.
  if (!parsed.ok() && !trimmed.empty()) text += ": " + cut_body_text(trimmed);
  return text;
}

bool looks_like_error_body(ProviderKind kind, const JsonValue& reply) {
  if (!reply.is_object()) return false;
  if (reply.contains("error")) return true;
  // "message" or "detail" marks an error only when the format's own reply key is missing, so a
  // real reply that carries such a field as well still passes.
  const bool has_reply = kind == ProviderKind::OpenAi ? reply.contains("choices") : reply.contains("content");
  if (has_reply) return false;
  return string_at(reply, "/message") != nullptr || string_at(reply, "/detail") != nullptr;
}

// Collects top-level JSON objects in prose that name an offered tool. With "read" offered, the
// text 'Sure: {"name":"read","arguments":{"path":"a"}}' gives one call with the id "prose-0". A
// rejected object is skipped whole, so objects nested inside it are not tried.
std::vector<protocol::ToolCall> tool_calls_from_text(std::string_view text, const std::vector<std::string>& tool_names) {
  std::vector<protocol::ToolCall> calls;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '{') {
      ++i;
      continue;
    }
    // Byte scanning is enough: braces, quotes and backslashes never occur
    // inside a multi-byte UTF-8 sequence.
    const std::size_t start = i;
    int depth = 0;
    bool in_string = false, escaped = false;
    std::size_t end = std::string_view::npos;
    for (std::size_t j = start; j < text.size(); ++j) {
      const char c = text[j];
      // Braces inside a string do not count, so {"a":"}"} ends at its last brace. An escaped quote
      // does not end the string.
      if (in_string) {
        if (escaped)
          escaped = false;
        else if (c == '\\')
          escaped = true;
        else if (c == '"')
          in_string = false;
        continue;
      }
      if (c == '"') {
        in_string = true;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (--depth == 0) {
          end = j + 1;
          break;
        }
      }
    }
    if (end == std::string_view::npos) break;  // an unclosed candidate ends the search
    // Moved on before the checks below, since each of their "continue" statements would otherwise
    // meet the same brace again without end.
    i = end;
    auto parsed = json::parse_value(text.substr(start, end - start));
    if (!parsed.ok() || !parsed.value().is_object()) continue;
    const JsonValue& object = parsed.value();
    const std::string* name = string_at(object, "/name");
    if (!name || !offers(tool_names, *name)) continue;
    JsonValue input = JsonValue::object();
    // The first key present decides, even if its value is unusable; the input then stays {}.
    for (const char* key : {"arguments", "input", "parameters"}) {
      auto it = object.find(key);
      if (it == object.end()) continue;
      // Arguments may be JSON packed into a string, as in the OpenAI format, and are unpacked
      // here.
      if (it->is_string()) {
        auto inner = json::parse_value(it->get<std::string>());
        if (inner.ok()) input = std::move(inner).value();
      } else {
        input = *it;
      }
      break;
    }
    // Numbered by accepted calls, so ids are unique within one text but repeat from one reply to
    // the next.
    calls.push_back({"prose-" + std::to_string(calls.size()), *name, std::move(input)});
  }
  return calls;
}

TurnResult redact_provider_error(TurnResult result, std::string_view api_key) {
  if (result.ok()) return result;
  std::string text = redact_managed_base(result.error().text);
  // Some servers and proxies quote the key they were sent; the text is shown
  // and stored, so the key never stays in it.
  const std::string_view key = utf8::trim(api_key);
  // Very short keys are passed over, as they could match inside ordinary words. An empty key must
  // not get here: it would match everywhere and the loop would not advance.
  if (key.size() >= 4) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, from)) {
      out.append(text, from, at - from);
      out += "[redacted key]";
      from = at + key.size();
    }
    // Adds what follows the last match, or the whole text when the key did not occur.
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  result.error().text = std::move(text);
  return result;
}

}  // namespace orvek::provider
