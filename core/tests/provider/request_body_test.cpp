/*
 * Checks the JSON bodies sent to a model and the curl command that carries them.
 * agent_request_body turns a typed history and tool definitions into either wire format, and
 * chat_request_body does so for plain role and text pairs. A body can then be given streaming keys
 * and adapted to its endpoint, both in place. model_request joins the finished text with an
 * address and headers, and net::curl_command splits that into arguments, standard input and a
 * separate pipe. Many checks run both formats side by side, because they differ in where the
 * system prompt, tool results and cache marks go.
 */
#include "provider/request_body.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/model_catalog.hpp"
#include "net/curl_command.hpp"
#include "provider/model_request.hpp"

using namespace orvek;
using namespace orvek::provider;
using protocol::AgentMessage;

namespace {

JsonValue parse(const char* text) { return JsonValue::parse(text); }

// Holds one message of each type used in these tests: text, text with images, an assistant turn
// and tool results. The id call_1 ties the call to its result and has to come out on both sides in
// either format.
std::vector<AgentMessage> sample_history() {
  return {
      protocol::UserText{"Fix the bug"},
      protocol::UserWithImages{"See screenshot", {{"image/png", "iVBOR"}, {"image/jpeg", "/9j/"}}},
      protocol::AssistantTurn{"Looking.", {{"call_1", "read_file", JsonValue{{"path", "a.rs"}}}}},
      protocol::ToolResults{{{"call_1", "read_file", "fn main() {}"}}},
  };
}

// The schema is carried over whole; it appears as "parameters" in one format and as "input_schema"
// in the other.
std::vector<protocol::ToolDefinition> sample_tools() {
  return {{"read_file", "Read a file", Json::parse(R"({"type":"object","properties":{"path":{"type":"string"}}})")}};
}

}  // namespace

// The whole body is compared, so a stray or missing key fails as surely as a wrong value. In this
// format the arguments of a call are a string holding JSON, and each tool result is a message with
// the role "tool".
TEST(RequestBody, OpenAiGolden) {
  JsonValue body = agent_request_body(ProviderKind::OpenAi, "gpt-5", 8192, std::string("Be careful."),
                                      sample_history(), sample_tools());
  EXPECT_EQ(body, parse(R"({
    "model": "gpt-5", "max_tokens": 8192,
    "messages": [
      {"role": "system", "content": "Be careful."},
      {"role": "user", "content": "Fix the bug"},
      {"role": "user", "content": [
        {"type": "image_url", "image_url": {"url": "data:image/png;base64,iVBOR"}},
        {"type": "image_url", "image_url": {"url": "data:image/jpeg;base64,/9j/"}},
        {"type": "text", "text": "See screenshot"}]},
      {"role": "assistant", "content": "Looking.", "tool_calls": [
        {"id": "call_1", "type": "function", "function": {"name": "read_file", "arguments": "{\"path\":\"a.rs\"}"}}]},
      {"role": "tool", "tool_call_id": "call_1", "content": "fn main() {}"}],
    "tools": [{"type": "function", "function": {"name": "read_file", "description": "Read a file",
      "parameters": {"type": "object", "properties": {"path": {"type": "string"}}}}}]
  })")) << body.dump(2);
  // Written compactly with sorted keys, as it goes to curl.
  EXPECT_TRUE(json::compact(body).starts_with(R"({"max_tokens":8192,"messages":[{"content":"Be careful.","role":"system"})"));
}

// The same history as above, but the call's input is a real object and the tool result is a block
// in a user message. Cache marks sit in two places, on the system block and on the last block of
// the last message; they let the API reuse the prompt up to that point.
TEST(RequestBody, AnthropicGolden) {
  JsonValue body = agent_request_body(ProviderKind::Anthropic, "claude-sonnet-5", 8192, std::string("Be careful."),
                                      sample_history(), sample_tools());
  EXPECT_EQ(body, parse(R"({
    "model": "claude-sonnet-5", "max_tokens": 8192,
    "system": [{"type": "text", "text": "Be careful.", "cache_control": {"type": "ephemeral"}}],
    "messages": [
      {"role": "user", "content": [{"type": "text", "text": "Fix the bug"}]},
      {"role": "user", "content": [
        {"type": "image", "source": {"type": "base64", "media_type": "image/png", "data": "iVBOR"}},
        {"type": "image", "source": {"type": "base64", "media_type": "image/jpeg", "data": "/9j/"}},
        {"type": "text", "text": "See screenshot"}]},
      {"role": "assistant", "content": [
        {"type": "text", "text": "Looking."},
        {"type": "tool_use", "id": "call_1", "name": "read_file", "input": {"path": "a.rs"}}]},
      {"role": "user", "content": [
        {"type": "tool_result", "tool_use_id": "call_1", "content": "fn main() {}", "cache_control": {"type": "ephemeral"}}]}],
    "tools": [{"name": "read_file", "description": "Read a file",
      "input_schema": {"type": "object", "properties": {"path": {"type": "string"}}}}]
  })")) << body.dump(2);
}

TEST(RequestBody, ToolsKeyOnlyWithTools) {
  for (ProviderKind kind : {ProviderKind::OpenAi, ProviderKind::Anthropic}) {
    // The two builders differ on purpose-built input without tools: agent_request_body leaves the
    // key out, while build_request_body writes an empty array.
    EXPECT_FALSE(agent_request_body(kind, "m", 1, std::nullopt, sample_history(), {}).contains("tools"));
    EXPECT_EQ(build_request_body(kind, "m", 1, std::nullopt, sample_history(), {})["tools"], JsonValue::array());
  }
  // No system prompt: no system message / key at all; an empty one is still sent.
  EXPECT_EQ(agent_request_body(ProviderKind::OpenAi, "m", 1, std::nullopt, {protocol::UserText{"hi"}}, {})["messages"].size(), 1u);
  EXPECT_EQ(agent_request_body(ProviderKind::OpenAi, "m", 1, std::string(), {protocol::UserText{"hi"}}, {})["messages"][0],
            parse(R"({"role":"system","content":""})"));
  // The history is empty too, so there is no last message that could take a cache mark, and the
  // body must still be built.
  EXPECT_FALSE(agent_request_body(ProviderKind::Anthropic, "m", 1, std::nullopt, {}, {}).contains("system"));
}

TEST(RequestBody, AssistantTurnShapes) {
  // The second call has an empty id. It must not be dropped for that, so both formats are expected
  // to show two calls.
  const std::vector<protocol::ToolCall> two_calls = {{"a", "list_dir", JsonValue::object()},
                                                  {"", "read_file", JsonValue{{"path", "x"}}}};
  // Empty text with calls: OpenAI content null, Anthropic only the tool_use blocks.
  std::vector<AgentMessage> with_calls = {protocol::UserText{"go"}, protocol::AssistantTurn{"", two_calls}};
  JsonValue openai = agent_request_body(ProviderKind::OpenAi, "m", 1, std::nullopt, with_calls, {});
  EXPECT_TRUE(openai["messages"][1]["content"].is_null());
  EXPECT_EQ(openai["messages"][1]["tool_calls"].size(), 2u);
  // Arguments are a string in this format, so an empty object is sent as the two characters {} and
  // not as an empty string.
  EXPECT_EQ(openai["messages"][1]["tool_calls"][0]["function"]["arguments"], "{}");
  JsonValue anthropic = agent_request_body(ProviderKind::Anthropic, "m", 1, std::nullopt, with_calls, {});
  ASSERT_EQ(anthropic["messages"][1]["content"].size(), 2u);
  EXPECT_EQ(anthropic["messages"][1]["content"][0]["type"], "tool_use");
  // The second call is the last block of the last message, so the mark lands on a tool_use block
  // here and not on text.
  EXPECT_EQ(anthropic["messages"][1]["content"][1]["cache_control"], parse(R"({"type":"ephemeral"})"));

  // Empty text and no calls: OpenAI keeps an empty content; Anthropic leaves the
  // message out (an empty content list is refused by the API), and with it the cache mark.
  std::vector<AgentMessage> empty_turn = {protocol::UserText{"go"}, protocol::AssistantTurn{}};
  openai = agent_request_body(ProviderKind::OpenAi, "m", 1, std::nullopt, empty_turn, {});
  EXPECT_EQ(openai["messages"][1], parse(R"({"role":"assistant","content":""})"));
  anthropic = agent_request_body(ProviderKind::Anthropic, "m", 1, std::nullopt, empty_turn, {});
  ASSERT_EQ(anthropic["messages"].size(), 1u);
  EXPECT_EQ(anthropic["messages"][0]["content"][0]["cache_control"], parse(R"({"type":"ephemeral"})"));
}

// Three results give three separate messages in the OpenAI format but three blocks of one user
// message in the Anthropic format, where only the last block takes the cache mark.
TEST(RequestBody, ToolResultShapes) {
  protocol::ToolResults three{{{"1", "a", "x"}, {"2", "b", "y"}, {"3", "c", "z"}}};
  JsonValue openai = agent_request_body(ProviderKind::OpenAi, "m", 1, std::nullopt, {three}, {});
  ASSERT_EQ(openai["messages"].size(), 3u);
  EXPECT_EQ(openai["messages"][2], parse(R"({"role":"tool","tool_call_id":"3","content":"z"})"));
  JsonValue anthropic = agent_request_body(ProviderKind::Anthropic, "m", 1, std::nullopt, {three}, {});
  ASSERT_EQ(anthropic["messages"].size(), 1u);
  const JsonValue& blocks = anthropic["messages"][0]["content"];
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_FALSE(blocks[0].contains("cache_control"));
  EXPECT_FALSE(blocks[1].contains("cache_control"));
  EXPECT_TRUE(blocks[2].contains("cache_control"));

  // An entry without results adds no message in either format, so only the user's text is left.
  std::vector<AgentMessage> none = {protocol::UserText{"go"}, protocol::ToolResults{}};
  EXPECT_EQ(agent_request_body(ProviderKind::OpenAi, "m", 1, std::nullopt, none, {})["messages"].size(), 1u);
  EXPECT_EQ(agent_request_body(ProviderKind::Anthropic, "m", 1, std::nullopt, none, {})["messages"].size(), 1u);
}

// The text block is kept even when it is empty, and it still follows the images, so two images
// give three blocks.
TEST(RequestBody, ImagesComeBeforeEmptyText) {
  protocol::UserWithImages msg{"", {{"image/png", "A"}, {"image/png", "B"}}};
  for (ProviderKind kind : {ProviderKind::OpenAi, ProviderKind::Anthropic}) {
    // Held by value, because the body is a temporary that is gone after this statement; a
    // reference into it would dangle.
    const JsonValue content = agent_request_body(kind, "m", 1, std::nullopt, {msg}, {})["messages"][0]["content"];
    ASSERT_EQ(content.size(), 3u);
    // Checked only as "not text", since an image is typed "image_url" in one format and "image" in
    // the other.
    EXPECT_NE(content[0]["type"], "text");
    EXPECT_NE(content[1]["type"], "text");
    EXPECT_EQ(content[2]["type"], "text");
    EXPECT_EQ(content[2]["text"], "");
  }
}

TEST(RequestBody, UnwritableArgumentsBecomeEmptyObject) {
  // The bytes ff and fe cannot occur in valid UTF-8, so these arguments cannot be written as JSON
  // text. The call goes out with {} in their place, and the rest of the body is still built.
  protocol::ToolCall bad{"c", "write_file", JsonValue{{"contents", std::string("\xff\xfe")}}};
  JsonValue body = agent_request_body(ProviderKind::OpenAi, "m", 1, std::nullopt, {protocol::AssistantTurn{"", {bad}}}, {});
  EXPECT_EQ(body["messages"][0]["tool_calls"][0]["function"]["arguments"], "{}");
}

// Chat messages keep a plain string as content in both formats, unlike the agent bodies, where
// Anthropic content is a list of blocks. The only cache mark here is the one on the system block.
TEST(RequestBody, ChatBodies) {
  ChatRequest request{"gpt-5", {{"user", "Hi"}, {"assistant", "Hello"}}, std::string("S"), 100};
  EXPECT_EQ(chat_request_body(ProviderKind::OpenAi, request), parse(R"({"model":"gpt-5","max_tokens":100,"messages":[
    {"role":"system","content":"S"},{"role":"user","content":"Hi"},{"role":"assistant","content":"Hello"}]})"));
  EXPECT_EQ(chat_request_body(ProviderKind::Anthropic, request), parse(R"({"model":"gpt-5","max_tokens":100,
    "system":[{"type":"text","text":"S","cache_control":{"type":"ephemeral"}}],
    "messages":[{"role":"user","content":"Hi"},{"role":"assistant","content":"Hello"}]})"));
  // From here on the request has no system prompt, which the checks of prepare_chat_request below
  // also start from.
  request.system.reset();
  EXPECT_FALSE(chat_request_body(ProviderKind::Anthropic, request).contains("system"));
  EXPECT_EQ(chat_request_body(ProviderKind::OpenAi, request)["messages"].size(), 2u);

  // For the managed address, a request without a system prompt is given the identity text as one,
  // and its messages stay the same. For the local address the request comes back equal to what was
  // passed in.
  ChatRequest prepared = prepare_chat_request({"orvek://managed", "k", ProviderKind::OpenAi}, request);
  EXPECT_EQ(prepared.system, std::string(config::kManagedIdentityText));
  EXPECT_EQ(prepared.messages, request.messages);
  EXPECT_EQ(prepare_chat_request({"http://localhost:1/v1", "", ProviderKind::OpenAi}, request), request);
}

// Both steps change a finished body in place. The first adds what streaming needs; the second
// renames max_tokens to max_completion_tokens where the endpoint calls for it.
TEST(RequestBody, StreamingKeysAndEndpointAdaptation) {
  JsonValue openai = chat_request_body(ProviderKind::OpenAi, {"m", {}, std::nullopt, 10});
  add_streaming_keys(openai, ProviderKind::OpenAi);
  EXPECT_EQ(openai["stream"], true);
  // Without this option an OpenAI stream carries no token counts, and the usage of a streamed
  // reply would stay unknown.
  EXPECT_EQ(openai["stream_options"], parse(R"({"include_usage":true})"));
  JsonValue anthropic = chat_request_body(ProviderKind::Anthropic, {"m", {}, std::nullopt, 10});
  add_streaming_keys(anthropic, ProviderKind::Anthropic);
  EXPECT_FALSE(anthropic.contains("stream_options"));

  // Host and format decide together: other servers that speak the OpenAI format keep max_tokens,
  // and so does the OpenAI host when the format is Anthropic.
  struct Case {
    ProviderEndpoint endpoint;
    bool renamed;
  } cases[] = {
      {{"https://api.openai.com/v1", "k", ProviderKind::OpenAi}, true},
      {{"https://api.moonshot.ai/v1", "k", ProviderKind::OpenAi}, false},
      {{"http://localhost:11434/v1", "", ProviderKind::OpenAi}, false},
      {{"https://api.openai.com", "k", ProviderKind::Anthropic}, false},
  };
  for (const Case& c : cases) {
    JsonValue body = chat_request_body(c.endpoint.kind, {"m", {}, std::nullopt, 10});
    adapt_body_to_endpoint(body, c.endpoint);
    EXPECT_EQ(body.contains("max_completion_tokens"), c.renamed) << c.endpoint.base_url;
    EXPECT_EQ(body.contains("max_tokens"), !c.renamed) << c.endpoint.base_url;
    // The fallback of 0 is returned when the key is missing, so 10 shows that the limit was moved
    // and not lost.
    EXPECT_EQ(body.value(c.renamed ? "max_completion_tokens" : "max_tokens", 0), 10);
  }
}

// The key header travels as a line of curl configuration on descriptor 3 and the body on standard
// input, so neither has to be put among the arguments. Each format is tried with both kinds of
// delivery, which must differ in -N but not in how the key is carried.
TEST(ModelRequest, KeysTravelOnThePipeAndTheBodyOnStandardInput) {
  using Args = std::vector<std::string>;
  struct Case {
    ProviderKind kind;
    // The test key holds a quote and a backslash, both special inside a quoted configuration
    // value. Each gets a backslash in front; without it the quote would end the value early and
    // curl would send a shortened key.
    const char* config;
  } cases[] = {
      {ProviderKind::Anthropic, "header = \"x-api-key: sk-\\\"secret\\\\\"\n"},
      {ProviderKind::OpenAi, "header = \"authorization: Bearer sk-\\\"secret\\\\\"\n"},
  };
  const std::string url = "http://127.0.0.1:9/v1/chat/completions";
  for (const Case& c : cases) {
    const net::Request request = model_request(url, request_headers(c.kind, "sk-\"secret\\"), "{\"m\":1}");
    EXPECT_EQ(request.body, std::optional<std::string>("{\"m\":1}"));
    EXPECT_EQ(request.connect_timeout, std::chrono::seconds(30));
    EXPECT_FALSE(request.max_time);  // a long answer is no failure
    for (auto delivery : {net::Delivery::Streamed, net::Delivery::Whole}) {
      auto spawn = net::curl_command(request, delivery);
      ASSERT_TRUE(spawn.ok()) << spawn.error();
      const Args& args = spawn->args;
      // Searches for the middle of the key, which escaping leaves unchanged, so the key would be
      // found in its raw and its escaped form alike.
      for (const auto& arg : args) EXPECT_EQ(arg.find("secret"), std::string::npos) << arg;
      EXPECT_EQ(spawn->fd3_data, std::optional<std::string>(c.config));
      // -N turns off curl's output buffering, so that pieces of a streamed answer are passed on as
      // they arrive. A reply read as a whole does not need it.
      EXPECT_EQ(std::count(args.begin(), args.end(), "-N"), delivery == net::Delivery::Streamed ? 1 : 0);
      // Guards the next line, where end() - 3 would be undefined with fewer arguments.
      ASSERT_GE(args.size(), 3u);
      // "@-" makes curl read the body from standard input, and --data-binary sends it without
      // stripping line breaks. These two and the address are expected as the last arguments, in
      // this order.
      EXPECT_EQ(Args(args.end() - 3, args.end()), (Args{"--data-binary", "@-", url}));
      const auto type = std::find(args.begin(), args.end(), "content-type: application/json");
      ASSERT_NE(type, args.end());
      // Curl takes the text as a header only when it directly follows -H, so finding it somewhere
      // in the list is not enough.
      EXPECT_EQ(*(type - 1), "-H");
    }
  }
}
