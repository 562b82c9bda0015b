/*
 * Drives send_model_turn from an endpoint and a history to a parsed reply or a ProviderError.
 * Where exit codes or raw output matter, FakeCurl puts a shell script in curl's place; elsewhere
 * real curl talks to a loopback ModelServer, which answers with scripted turns in the order they
 * were pushed. The stream tests build their own request, collect the streamed bytes and, for
 * complete replies, feed the events to a StreamAccumulator. A turn has to be pushed before the
 * request that uses it up.
 */
#include "provider/model_turn.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "config/model_catalog.hpp"
#include "net/client.hpp"
#include "provider/model_request.hpp"
#include "provider/request_body.hpp"
#include "provider/stream.hpp"
#include "support/model_server.hpp"
#include "support/fake_curl.hpp"

using namespace orvek;
using namespace orvek::provider;
using protocol::TokenUsage;
using test::ModelServer;
using test::ScriptedTurn;

namespace {

// The retry test looks for this "hello" in the sent body, so the two must change together.
const std::vector<protocol::AgentMessage> kHistory = {protocol::UserText{"hello"}};

std::vector<protocol::ToolDefinition> tool_list() {
  return {{"run_command", "Run a command", Json::parse(R"({"type":"object"})")}};
}

// The fixed limit of 1000 comes back as max_tokens in the body checks below.
TurnResult turn(const ProviderEndpoint& endpoint, std::optional<std::string> system = std::nullopt) {
  return send_model_turn(endpoint, "test-model", 1000, system, kHistory, tool_list());
}

}  // namespace

TEST(ModelTurn, MissingKeyStopsBeforeCurl) {
  // The script leaves a file behind when it runs, so a missing "ran" proves that curl was not
  // started.
  test::FakeCurl curl("touch \"$FAKE_DIR/ran\"\n");
  // White space alone counts as no key. The address matters too: the retry test sends an empty key
  // to localhost and gets through.
  for (const char* key : {"", "  \t"}) {
    TurnResult r = turn({"https://api.example.com/v1", key, ProviderKind::OpenAi});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ProviderError::message("no API key configured for this provider"));
  }
  EXPECT_FALSE(curl.exists("ran"));
}

TEST(ModelTurn, RetriesOnlyTransientCurlFailures) {
  // The fake curl exits with the codes listed in $FAKE_DIR/codes, one per
  // attempt, and answers a reply once the list is used up.
  struct Case {
    // Codes 6, 7, 28, 35 and 52 are retried, up to three attempts in all; 22 and 3 end the turn at
    // once. In "35 3" the first failure is retried and the second is final, so there are two
    // attempts. An empty list answers on the first.
    const char* codes;
    int attempts;
    bool ok;
  } cases[] = {
      {"28 28 28", 3, false}, {"7 0", 2, true}, {"6 52 0", 3, true}, {"22", 1, false}, {"35 3", 2, false}, {"", 1, true},
  };
  for (const Case& c : cases) {
    // Each attempt is a new process, so the attempt number is kept in a file. cut takes the n-th
    // code, and an empty field or 0 falls through to the reply. Reading standard input to its end
    // saves the body for the last check.
    test::FakeCurl curl(R"(n=$(cat "$FAKE_DIR/count" 2>/dev/null || echo 0); n=$((n+1)); echo $n > "$FAKE_DIR/count"
cat > "$FAKE_DIR/body"
code=$(cut -d' ' -f$n "$FAKE_DIR/codes")
if [ -n "$code" ] && [ "$code" != 0 ]; then echo "  curl: ($code) failure $n  " >&2; exit $code; fi
printf '{"choices":[{"message":{"content":"fine"},"finish_reason":"stop"}]}'
)");
    // The trailing space matters: cut prints a line without a delimiter whole for every field
    // number, so a bare "22" would also be the code of a second attempt. With the space, field 2
    // is empty.
    curl.dir().write("codes", std::string(c.codes) + " ");
    const auto start = std::chrono::steady_clock::now();
    TurnResult r = turn({"http://localhost:1/v1", "", ProviderKind::OpenAi});
    const auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(std::stoi(curl.dir().read("count")), c.attempts) << c.codes;
    ASSERT_EQ(r.ok(), c.ok) << c.codes;
    if (c.ok) {
      EXPECT_EQ(r.reply().text, "fine");
    } else {
      EXPECT_EQ(r.error().kind, ProviderError::Kind::Io);
      // The message carries the last attempt's code and number, without the spaces the script puts
      // around it. For "28 28 28" that is "curl: (28) failure 3". For "22" rfind finds nothing,
      // and npos + 1 wraps to 0, which takes the whole string.
      EXPECT_EQ(r.error().text, "curl request failed: curl: (" +
                                    std::string(c.codes).substr(std::string(c.codes).rfind(' ') + 1) + ") failure " +
                                    std::to_string(c.attempts));
    }
    if (c.attempts == 3) {
      // The two pauses add up to 1.2 s; the bound sits 50 ms lower to leave room for timing.
      EXPECT_GE(slept, std::chrono::milliseconds(1150)) << c.codes;  // 0.4 s, then 0.8 s
    }
    // Every attempt sends the same compact body on standard input.
    EXPECT_TRUE(curl.dir().read("body").starts_with(R"({"max_tokens":1000,"messages":[{"content":"hello")"));
  }
}

TEST(ModelTurn, NonJsonOutputIsAMessage) {
  // The shell's printf turns \377 into the byte 0xFF, which is not valid UTF-8 and must come out
  // as the replacement character U+FFFD. The script succeeds, so the fault lies in the reply and
  // is a Message, not an Io error.
  test::FakeCurl curl("cat >/dev/null; printf 'Bad \\377gateway'\n");
  TurnResult r = turn({"http://localhost:1/v1", "", ProviderKind::OpenAi});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ProviderError::Kind::Message);
  EXPECT_TRUE(r.error().text.starts_with("unexpected response (not JSON): ")) << r.error().text;
  EXPECT_TRUE(r.error().text.ends_with("\nBad \xEF\xBF\xBDgateway")) << r.error().text;
}

TEST(ModelTurn, OpenAiWholeReplyOverRealCurl) {
  ModelServer server;
  ScriptedTurn t = ScriptedTurn::say("Let me look.");
  // The arguments are scripted in two fragments that join to {"command":"ls"}, the object expected
  // in the parsed call.
  t.calls.push_back({"call_9", "run_command", {"{\"command\":", "\"ls\"}"}});
  t.usage(100, 20, 30);
  server.push(t);
  // The quote and the backslash need escaping in curl's config syntax. The key's leading space
  // shows as the second space after Bearer, while the trailing one is absent from the value the
  // server reports.
  TurnResult r = turn({server.openai_base_url(), " sk-\"quoted\\key ", ProviderKind::OpenAi}, std::string("Sys"));
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r.reply().text, "Let me look.");
  EXPECT_EQ(r.reply().stop_reason, "tool_calls");
  ASSERT_EQ(r.reply().tool_calls.size(), 1u);
  EXPECT_EQ(r.reply().tool_calls[0], (protocol::ToolCall{"call_9", "run_command", JsonValue{{"command", "ls"}}}));
  EXPECT_EQ(r.reply().usage, (TokenUsage{100, 20, 30, 0}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  // The key travels through curl's config pipe and arrives byte for byte.
  EXPECT_EQ(requests[0].header("authorization"), "Bearer  sk-\"quoted\\key");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  const JsonValue body = requests[0].json();
  // In the OpenAI format the system prompt travels as the first message.
  EXPECT_EQ(body["messages"][0], JsonValue::parse(R"({"role":"system","content":"Sys"})"));
  EXPECT_EQ(body["max_tokens"], 1000);
  EXPECT_FALSE(body.contains("stream"));
  EXPECT_EQ(body["tools"][0]["function"]["name"], "run_command");
}

TEST(ModelTurn, AnthropicWholeReplyOverRealCurl) {
  ModelServer server;
  ScriptedTurn t = ScriptedTurn::call("toolu_1", "run_command", {"{\"command\":\"make\"}"});
  t.text = {"Building."};
  // Thinking must stay out of the reply text, which is expected to be "Building." alone.
  t.thinking = {"private"};
  // With the output limit hit, call 0 is expected among the malformed ones even though its
  // scripted arguments are complete JSON.
  t.hit_output_limit = true;
  t.usage(5, 6, 7, 8);
  server.push(t);
  // This base has no /v1, and the extra slash must not end up doubled in the path.
  TurnResult r = turn({server.base_url() + "/", "sk-ant", ProviderKind::Anthropic});
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r.reply().text, "Building.");
  EXPECT_EQ(r.reply().stop_reason, "max_tokens");
  EXPECT_EQ(r.reply().malformed_calls, std::vector<std::size_t>{0});
  EXPECT_EQ(r.reply().usage, (TokenUsage{5, 6, 7, 8}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/messages");
  EXPECT_EQ(requests[0].header("x-api-key"), "sk-ant");
  EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
  // The tool's schema sits directly under input_schema here, whereas the OpenAI body nests the
  // tool under "function".
  EXPECT_EQ(requests[0].json()["tools"][0]["input_schema"], JsonValue::parse(R"({"type":"object"})"));
}

TEST(ModelTurn, HttpErrorsBecomeProviderMessages) {
  struct Case {
    ScriptedTurn turn;
    // An @ stands for the server's base address, which is only known once the server runs.
    std::string want_prefix;
  } cases[] = {
      {ScriptedTurn::http_error(429, R"({"error":{"type":"rate_limit_error","message":"Rate limit reached"}})"),
       "Rate limit reached"},
      {ScriptedTurn::http_error(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
       "invalid x-api-key"},
      {ScriptedTurn::http_error(403, R"({"error":"quota exceeded"})"), "quota exceeded"},
      {ScriptedTurn::http_error(404, R"({"detail":"Not Found"})"), "Not Found"},
      // A body that says nothing: the status and the address say who refused.
      {ScriptedTurn::http_error(502, "<html>Bad Gateway</html>"),
       "HTTP 502 from @/chat/completions: <html>Bad Gateway</html>"},
      {ScriptedTurn::http_error(503, ""), "HTTP 503 from @/chat/completions"},
      {ScriptedTurn::http_error(401, "{}"), "HTTP 401 from @/chat/completions"},
  };
  ModelServer server;
  // All replies are queued first and used up one for each request, so both loops must walk the
  // table in the same order.
  for (const Case& c : cases) server.push(c.turn);
  for (const Case& c : cases) {
    TurnResult r = turn({server.openai_base_url(), "k", ProviderKind::OpenAi});
    ASSERT_FALSE(r.ok()) << c.want_prefix;
    EXPECT_EQ(r.error().kind, ProviderError::Kind::Message);
    std::string want = c.want_prefix;
    if (const auto at = want.find('@'); at != std::string::npos) want.replace(at, 1, server.openai_base_url());
    // Only the beginning is compared, which leaves room for text after the provider's message.
    EXPECT_TRUE(r.error().text.starts_with(want)) << r.error().text;
  }
  EXPECT_EQ(server.turns_left(), 0u);  // none of them was retried
}

TEST(ModelTurn, DroppedConnectionIsRetried) {
  ModelServer server;
  // Closing the connection without a reply makes curl fail with 52, one of the codes that are
  // retried. Two such failures and a success use exactly the three attempts allowed.
  ScriptedTurn hang_up;
  hang_up.close_without_reply = true;
  server.push(hang_up);
  server.push(hang_up);
  server.push(ScriptedTurn::say("third time"));
  TurnResult r = turn({server.base_url(), "k", ProviderKind::Anthropic});
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r.reply().text, "third time");
  EXPECT_EQ(server.requests().size(), 3u);

  // Three more hang-ups use up every attempt, so this time curl's own error is what comes back.
  server.push(hang_up);
  server.push(hang_up);
  server.push(hang_up);
  r = turn({server.base_url(), "k", ProviderKind::Anthropic});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ProviderError::Kind::Io);
  EXPECT_TRUE(r.error().text.starts_with("curl request failed: curl: (52)")) << r.error().text;
}

TEST(ModelTurn, ManagedServiceGoesThroughApiBaseAndIsRedacted) {
  ModelServer server;
  // The managed entry names no real host, so this variable is what leads the request to the
  // loopback server.
  test::ScopedEnv env("ORVEK_API_BASE", (server.openai_base_url() + "/").c_str());
  server.push(ScriptedTurn::say("hi"));
  // The error text repeats the managed address on purpose, to see it replaced in what the caller
  // gets.
  server.push(ScriptedTurn::http_error(400, R"({"error":{"message":"unknown base orvek://managed"}})"));
  // The managed entry speaks the OpenAI format whatever kind it holds.
  ProviderEndpoint managed{"orvek://managed", "ok_token", ProviderKind::Anthropic};
  // The limit looked up for this model must arrive as 65536, and the empty tool list must leave
  // the "tools" key out altogether.
  TurnResult r = send_model_turn(managed, "orvek-core", config::max_output_tokens(managed.base_url, "orvek-core"),
                                 std::string("Be brief."), kHistory, {});
  ASSERT_TRUE(r.ok()) << r.error().text;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer ok_token");
  const JsonValue body = requests[0].json();
  EXPECT_EQ(body["max_tokens"], 65536);
  EXPECT_FALSE(body.contains("tools"));
  // The identity text is joined to the caller's system prompt after a blank line and does not
  // replace it.
  EXPECT_EQ(body["messages"][0]["content"], "Be brief.\n\n" + std::string(config::kManagedIdentityText));

  r = turn(managed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "unknown base the Orvek model service");
}

// The loopback server's streams, read the way a streamed turn reads them.
TEST(ModelServerStreams, BothFormatsStreamThroughCurl) {
  for (ProviderKind kind : {ProviderKind::OpenAi, ProviderKind::Anthropic}) {
    ModelServer server;
    ScriptedTurn t;
    t.thinking = {"Let me ", "think."};
    t.text = {"Hel", "lo ", "w\xc3\xb6rld"};
    t.calls.push_back({"c1", "write_file", {"{\"path\":", "\"a.txt\",", "\"contents\":\"x\"}"}});
    // These arguments stop in the middle of the object, so they cannot be parsed, and index 1 is
    // expected in malformed_calls while the complete first call is not.
    t.calls.push_back({"c2", "read_file", {"{\"path\":\"b"}});
    t.hit_output_limit = true;
    // The fourth count is expected back only in the Anthropic format; for OpenAI it stays 0.
    t.usage(40, 12, 60, 3);
    server.push(t);

    const bool openai = kind == ProviderKind::OpenAi;
    const std::string base = openai ? server.openai_base_url() : server.base_url();
    JsonValue body = agent_request_body(kind, "m", 100, std::nullopt, kHistory, {});
    // The streaming keys have to be added before the body is turned into text below, or the server
    // would be asked for a whole reply.
    add_streaming_keys(body, kind);
    net::Request request = model_request(request_url(kind, base), request_headers(kind, "k"), json::compact(body));
    // Keeps a stalled stream from hanging the test run.
    request.deadline = std::chrono::seconds(30);
    // Chunks can break anywhere, even inside a line or a two-byte letter, so the bytes are
    // collected first and split into events afterwards.
    std::string streamed;
    auto out = net::fetch_streamed(request, [&streamed](std::string_view chunk) { streamed.append(chunk); });
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_TRUE(out->transferred()) << out->error;
    EXPECT_EQ(out->status, 200);

    StreamAccumulator acc;
    std::string thinking;
    std::string last_call;
    for (const std::string& data : test::sse_data_lines(streamed)) {
      JsonValue event = JsonValue::parse(data);
      // Each event is read twice: once for token counts, which go into the same accumulator, and
      // once for the text, thinking and call deltas.
      usage_from_stream_event(kind, event, acc.usage);
      apply_stream_event(acc, kind, event, [&](const StreamDelta& d) {
        if (d.kind == StreamDelta::Kind::Thinking) thinking += d.text;
        // Each call delta overwrites the one before. The last call is scripted as a single
        // fragment, so its name and that whole fragment remain at the end.
        if (d.kind == StreamDelta::Kind::ToolCall) last_call = std::string(d.name) + ":" + std::string(d.arguments);
      });
    }
    // The accumulator is moved from here, so every event has to be applied before this line.
    ModelReply reply = finish_tool_calls(std::move(acc));
    const char* name = openai ? "openai" : "anthropic";
    EXPECT_EQ(thinking, "Let me think.") << name;
    EXPECT_EQ(reply.text, "Hello w\xc3\xb6rld") << name;
    EXPECT_EQ(last_call, "read_file:{\"path\":\"b") << name;
    ASSERT_EQ(reply.tool_calls.size(), 2u) << name;
    EXPECT_EQ(reply.tool_calls[0], (protocol::ToolCall{"c1", "write_file", JsonValue{{"path", "a.txt"}, {"contents", "x"}}}));
    EXPECT_EQ(reply.malformed_calls, std::vector<std::size_t>{1}) << name;
    EXPECT_EQ(reply.stop_reason, openai ? "length" : "max_tokens");
    EXPECT_EQ(reply.usage, (TokenUsage{40, 12, 60, openai ? 0u : 3u})) << name;
    if (openai) {
      // This closing marker is not JSON, so sse_data_lines must leave it out or the parse in the
      // loop above would fail on it.
      EXPECT_TRUE(streamed.ends_with("data: [DONE]\n\n"));
    }
    EXPECT_EQ(server.requests().at(0).json()["stream"], true);
  }
}

TEST(ModelServerStreams, ErrorEventBreaksOffTheStream) {
  ModelServer server;
  ScriptedTurn t = ScriptedTurn::say("partial");
  // The error arrives as an event inside a stream that has already begun, so the fetch itself is
  // still expected to be ok.
  t.stream_error = "Overloaded";
  server.push(t);
  JsonValue body = agent_request_body(ProviderKind::Anthropic, "m", 100, std::nullopt, kHistory, {});
  add_streaming_keys(body, ProviderKind::Anthropic);
  net::Request request = model_request(request_url(ProviderKind::Anthropic, server.base_url()),
                                       request_headers(ProviderKind::Anthropic, "k"), json::compact(body));
  request.deadline = std::chrono::seconds(30);
  std::string streamed;
  auto out = net::fetch_streamed(request, [&streamed](std::string_view chunk) { streamed.append(chunk); });
  ASSERT_TRUE(out.ok());
  const auto lines = test::sse_data_lines(streamed);
  ASSERT_FALSE(lines.empty());
  // The error has to be the last event, with nothing sent after it.
  EXPECT_EQ(JsonValue::parse(lines.back()), JsonValue::parse(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"));
}

TEST(ModelTurn, LargeBodyArrivesWhole) {
  // Above a megabyte curl first asks "Expect: 100-continue"; the body must
  // still arrive byte for byte (images travel inline as base64).
  ModelServer server;
  server.push(ScriptedTurn::say("seen"));
  // 3145728 characters, well past the one megabyte mark. A run of A's is valid base64, and its
  // length is a multiple of four.
  const std::string image(3 * 1024 * 1024, 'A');
  std::vector<protocol::AgentMessage> history = {protocol::UserWithImages{"look", {{"image/png", image}}}};
  TurnResult r = send_model_turn({server.base_url(), "k", ProviderKind::Anthropic}, "m", 10, std::nullopt, history, {});
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r.reply().text, "seen");
  const JsonValue body = server.requests().at(0).json();
  // Comparing lengths keeps a failure from printing megabytes of text.
  EXPECT_EQ(body["messages"][0]["content"][0]["source"]["data"].get<std::string>().size(), image.size());
}
