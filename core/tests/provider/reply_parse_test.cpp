/*
 * Checks how complete replies are read: JSON in either wire format becomes a ModelReply, and
 * refusals or odd bodies become a short error text. parse_reply also takes the names of the
 * offered tools, because in the OpenAI format a call may have to be recovered from the reply's
 * text by tool_calls_from_text. Calls judged malformed stay in tool_calls, and malformed_calls
 * holds their positions, so the two lists must be read together. No server or process takes part;
 * the checks pass literal input and compare the result.
 */
#include "provider/reply_parse.hpp"

#include <gtest/gtest.h>

using namespace orvek;
using namespace orvek::provider;
using protocol::TokenUsage;

namespace {

JsonValue parse(const char* text) { return JsonValue::parse(text); }

// Reports a failure with EXPECT and returns an empty reply, because ASSERT cannot be used in a
// function that returns a value. error() is read only when the result has failed.
ModelReply reply_of(ProviderKind kind, const char* json, const std::vector<std::string>& tools = {}) {
  TurnResult result = parse_reply(kind, parse(json), tools);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text);
  return result.ok() ? result.reply() : ModelReply{};
}

}  // namespace

// An error object decides the result even beside the keys of a normal reply. Its empty message is
// passed on as it is and not replaced.
TEST(ReplyParse, ErrorMessageWins) {
  for (ProviderKind kind : {ProviderKind::OpenAi, ProviderKind::Anthropic}) {
    TurnResult r = parse_reply(kind, parse(R"({"error":{"message":""},"choices":[],"content":[]})"), {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ProviderError::message(""));
  }
}

// The four argument strings are a whole object, a missing one, one cut off in the middle and one
// of spaces. Missing and blank arguments become an empty object; only the cut-off call, at index
// 2, is listed as malformed.
TEST(ReplyParse, OpenAiToolCalls) {
  ModelReply r = reply_of(ProviderKind::OpenAi, R"({"choices":[{"message":{"content":null,"tool_calls":[
      {"id":"c1","function":{"name":"read_file","arguments":"{\"path\":\"a\"}"}},
      {"function":{"name":"list_dir"}},
      {"id":"c3","function":{"name":"write_file","arguments":"{\"path\":\"b\",\"contents\":\"x"}},
      {"id":"c4","function":{"name":"noop","arguments":"   "}}]},
    "finish_reason":"tool_calls"}],
    "usage":{"prompt_tokens":30,"completion_tokens":9,"prompt_tokens_details":{"cached_tokens":50}}})",
                          {"read_file"});
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.stop_reason, "tool_calls");
  ASSERT_EQ(r.tool_calls.size(), 4u);
  EXPECT_EQ(r.tool_calls[0], (protocol::ToolCall{"c1", "read_file", JsonValue{{"path", "a"}}}));
  // The offered tools do not filter calls sent in the proper field: list_dir is not among them and
  // is kept, with an empty id.
  EXPECT_EQ(r.tool_calls[1], (protocol::ToolCall{"", "list_dir", JsonValue::object()}));
  EXPECT_EQ(r.tool_calls[3], (protocol::ToolCall{"c4", "noop", JsonValue::object()}));
  EXPECT_EQ(r.malformed_calls, std::vector<std::size_t>{2});
  // The order is input, output, cache read, cache write. Cached tokens are taken out of the prompt
  // count, and 30 - 50 would be negative, so the input is held at 0.
  EXPECT_EQ(r.usage, (TokenUsage{0, 9, 50, 0}));
}

// A model may write a call as JSON in its text. An outermost object that names an offered tool
// becomes a call, numbered from prose-0, with its arguments under "arguments", "parameters" or
// "input", as JSON or as a string holding JSON.
TEST(ReplyParse, OpenAiRecoversToolCallsFromText) {
  using Calls = std::vector<protocol::ToolCall>;
  auto call = [](const char* id, const char* name, JsonValue input) { return protocol::ToolCall{id, name, std::move(input)}; };
  const std::vector<std::string> tools = {"read_file", "run_command"};
  // In the second case braces and quotes inside a string must not end the object. In the third,
  // Read_File differs in letter case and "other" is not offered, so read_file is the first match
  // and gets prose-0; its unreadable arguments become an empty object. An unclosed brace earlier
  // in the text or a wrapping object yields no calls.
  struct Case {
    const char* text;
    Calls want;
  } cases[] = {
      {R"(I will call {"name":"read_file","parameters":"{\"path\":\"a.txt\"}"} now)",
       Calls{call("prose-0", "read_file", JsonValue{{"path", "a.txt"}})}},
      {R"({"name":"run_command","arguments":{"command":"echo }{ \"q\""}} and {"name":"read_file","input":{"path":"b"}})",
       Calls{call("prose-0", "run_command", JsonValue{{"command", "echo }{ \"q\""}}),
             call("prose-1", "read_file", JsonValue{{"path", "b"}})}},
      {R"({"name":"Read_File","arguments":{}} {"name":"other"} {"name":"read_file","arguments":"not json"})",
       Calls{call("prose-0", "read_file", JsonValue::object())}},
      {R"(open { then {"name":"read_file","arguments":{}})", Calls{}},
      {R"({"wrapper":{"name":"read_file","arguments":{}}})", Calls{}},
      {R"({"name":"read_file"})", Calls{call("prose-0", "read_file", JsonValue::object())}},
      {R"({"name":"read_file","arguments":[1,2]})", Calls{call("prose-0", "read_file", JsonValue::array({1, 2}))}},
  };
  for (const Case& c : cases) {
    // Tested alone and then through parse_reply, which must find the same calls and still leave
    // the text whole, JSON included.
    EXPECT_EQ(tool_calls_from_text(c.text, tools), c.want) << c.text;
    JsonValue reply{{"choices", JsonValue::array({{{"message", {{"content", c.text}}}}})}};
    TurnResult r = parse_reply(ProviderKind::OpenAi, reply, tools);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.reply().tool_calls, c.want);
    EXPECT_EQ(r.reply().text, c.text);
  }
  // With no tools offered nothing can match, however much the text looks like a call.
  EXPECT_TRUE(tool_calls_from_text(R"({"name":"read_file"})", {}).empty());
}

// Only blocks typed "text" add to the reply, joined without a separator. The thinking block, the
// bare string and the untyped block are passed over.
TEST(ReplyParse, Anthropic) {
  ModelReply r = reply_of(ProviderKind::Anthropic, R"({"content":[
      {"type":"thinking","thinking":"secret plan"},{"type":"text","text":"Part one. "},"junk",{"text":"untyped"},
      {"type":"text","text":"Part two."}],"stop_reason":"end_turn",
      "usage":{"input_tokens":11,"output_tokens":22,"cache_read_input_tokens":33,"cache_creation_input_tokens":44}})");
  EXPECT_EQ(r.text, "Part one. Part two.");
  EXPECT_EQ(r.stop_reason, "end_turn");
  EXPECT_EQ(r.usage, (TokenUsage{11, 22, 33, 44}));

  r = reply_of(ProviderKind::Anthropic, R"({"content":[
      {"type":"tool_use","id":"a","name":"x","input":{"k":1}},{"type":"tool_use","id":"b","name":"y","input":"odd"},
      {"type":"tool_use","name":"z"}],"stop_reason":"max_tokens"})");
  ASSERT_EQ(r.tool_calls.size(), 3u);
  // An input that is not an object is kept as sent and is not marked malformed.
  EXPECT_EQ(r.tool_calls[1].input, JsonValue("odd"));
  // This block has neither id nor input, in a reply that stopped at max_tokens. It is kept with an
  // empty id and an empty object, and its index goes into malformed_calls.
  EXPECT_EQ(r.tool_calls[2], (protocol::ToolCall{"", "z", JsonValue::object()}));
  EXPECT_EQ(r.malformed_calls, std::vector<std::size_t>{2});

  // No recovery from text in this format.
  r = reply_of(ProviderKind::Anthropic, R"({"content":[{"type":"text","text":"{\"name\":\"x\"}"}]})", {"x"});
  EXPECT_TRUE(r.tool_calls.empty());
}

// A message is looked for under "error", "message" and "detail" and trimmed; a blank one gives way
// to the next. When none says anything, the trimmed body itself is shown, cut to 400 characters
// plus an ellipsis.
TEST(ReplyParse, ErrorTextFromBody) {
  // The piece used below takes two bytes, so 401 of them are 802 bytes. A limit counted in bytes
  // would keep only 200 characters.
  auto repeat = [](const char* piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string long_text(1000, 'e');
  struct Case {
    std::string body, want;
  } cases[] = {
      {" \n\t", "the model server closed the connection without sending a reply"},
      {R"({"error":{"message":"  Rate limit reached  "}})", "Rate limit reached"},
      {R"({"error":"invalid key"})", "invalid key"},
      {R"({"message":"Bad gateway"})", "Bad gateway"},
      {R"({"detail":"  Not found  "})", "Not found"},
      {R"({"error":{"message":"  "},"detail":"fallback"})", "fallback"},
      {R"({"error":{"code":5}})", R"({"error":{"code":5}})"},
      {"  <html>502 Bad Gateway</html>\n", "<html>502 Bad Gateway</html>"},
      {long_text, std::string(400, 'e') + "\u2026"},
      {std::string(400, 'e'), std::string(400, 'e')},
      // 400 characters, not bytes: multi-byte text is cut on a character.
      {repeat("\xc3\xa9", 401), repeat("\xc3\xa9", 400) + "\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text_from_body(c.body), c.want) << c.body.substr(0, 60);
}

// A real message stands alone, without the status. JSON that says nothing is left out and only
// status and address remain, while plain text is added after them.
TEST(ReplyParse, RefusalTextNamesTheStatusWhenTheBodySaysNothing) {
  const std::string url = "http://127.0.0.1:9/v1/chat/completions";
  struct Case {
    int status;
    std::string body, want;
  } cases[] = {
      {401, "", "HTTP 401 from " + url},
      {401, " {} \n", "HTTP 401 from " + url},
      {403, R"({"error":{"code":5}})", "HTTP 403 from " + url},
      {404, "[]", "HTTP 404 from " + url},
      {502, "<html>Bad Gateway</html>\n", "HTTP 502 from " + url + ": <html>Bad Gateway</html>"},
      {429, R"({"error":{"message":"Slow down"}})", "Slow down"},
      {400, R"({"detail":"bad model"})", "bad model"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal_text(c.status, url, c.body), c.want) << c.body;
  EXPECT_FALSE(is_refusal(200));
  EXPECT_FALSE(is_refusal(0));
  EXPECT_TRUE(is_refusal(400));
}

TEST(ReplyParse, ErrorBodiesAreRecognised) {
  EXPECT_TRUE(looks_like_error_body(ProviderKind::OpenAi, parse(R"({"error":"quota"})")));
  EXPECT_TRUE(looks_like_error_body(ProviderKind::Anthropic, parse(R"({"type":"error","error":{"type":"x"}})")));
  EXPECT_TRUE(looks_like_error_body(ProviderKind::OpenAi, parse(R"({"detail":"Not Found"})")));
  // A choices list marks a normal reply, so a "message" key beside it does not make it an error.
  EXPECT_FALSE(looks_like_error_body(ProviderKind::OpenAi, parse(R"({"choices":[],"message":"x"})")));
  EXPECT_FALSE(looks_like_error_body(ProviderKind::Anthropic, parse(R"({"content":[]})")));
  EXPECT_FALSE(looks_like_error_body(ProviderKind::OpenAi, parse(R"([1])")));
}

// The internal address is replaced in errors whatever its letter case, and the rest of the error
// stays as it was. A reply passes through unchanged, even when the model's own text holds that
// address.
TEST(ReplyParse, RedactsErrorsOnly) {
  TurnResult message = redact_provider_error(ProviderError::message("cannot reach orvek://managed"));
  EXPECT_EQ(message.error(), ProviderError::message("cannot reach the Orvek model service"));
  TurnResult io = redact_provider_error(ProviderError::io("ORVEK://MANAGED down", 5));
  EXPECT_EQ(io.error(), ProviderError::io("the Orvek model service down", 5));
  ModelReply reply;
  reply.text = "orvek://managed";
  EXPECT_EQ(redact_provider_error(reply).reply().text, "orvek://managed");
}
