#include "provider/stream_turn.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/eventually.hpp"
#include "support/model_server.hpp"
#include "test_env.hpp"

using namespace orvek;
using namespace orvek::provider;
using test::ModelServer;
using test::ScriptedTurn;
using namespace std::chrono_literals;

namespace {

const std::vector<agent::AgentMessage> kHistory = {agent::UserText{"hello"}};

std::vector<tools::ToolDefinition> tool_list() {
  return {{"run_command", "Run a command", Json::parse(R"({"type":"object"})")},
          {"write_file", "Write a file", Json::parse(R"({"type":"object"})")}};
}

// What the observer saw, in order: "T:" text, "R:" thinking, "C:name:args" calls.
struct Observed {
  std::vector<std::string> pieces;
  StreamObserver observer() {
    return [this](const StreamDelta& d) {
      switch (d.kind) {
        case StreamDelta::Kind::Text: pieces.push_back("T:" + std::string(d.text)); break;
        case StreamDelta::Kind::Thinking: pieces.push_back("R:" + std::string(d.text)); break;
        case StreamDelta::Kind::ToolCall:
          pieces.push_back("C:" + std::string(d.name) + ":" + std::string(d.arguments));
          break;
      }
    };
  }
};

struct Format {
  ProviderKind kind;
  bool openai;
};

ProviderEndpoint endpoint_of(const ModelServer& server, ProviderKind kind) {
  return {kind == ProviderKind::OpenAi ? server.openai_base_url() : server.base_url(), "sk-test", kind};
}

TurnResult stream(const ProviderEndpoint& endpoint, Observed& seen, StreamTurnOptions options = {},
                  std::vector<tools::ToolDefinition> tools = tool_list()) {
  return stream_model_turn(endpoint, "test-model", std::nullopt, kHistory, tools, seen.observer(), options);
}

const ProviderKind kBothKinds[] = {ProviderKind::Anthropic, ProviderKind::OpenAi};

}  // namespace

TEST(StreamTurn, TextThinkingAndUsageInBothFormats) {
  for (ProviderKind kind : kBothKinds) {
    SCOPED_TRACE(provider_kind_name(kind));
    ModelServer server;
    ScriptedTurn t;
    t.thinking = {"hm", "m"};
    t.text = {"Hel", "lo", " there"};
    t.usage(100, 20, 30, kind == ProviderKind::Anthropic ? 4 : 0);
    server.push(t);
    Observed seen;
    TurnResult r = stream(endpoint_of(server, kind), seen);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.reply().text, "Hello there");
    EXPECT_TRUE(r.reply().tool_calls.empty());
    EXPECT_EQ(r.reply().stop_reason, kind == ProviderKind::OpenAi ? "stop" : "end_turn");
    EXPECT_EQ(r.reply().usage, (TokenUsage{100, 20, 30, kind == ProviderKind::Anthropic ? 4u : 0u}));
    EXPECT_EQ(seen.pieces, (std::vector<std::string>{"R:hm", "R:m", "T:Hel", "T:lo", "T: there"}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);  // no whole-reply repeat
    const JsonValue body = requests[0].json();
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body.contains("stream_options"), kind == ProviderKind::OpenAi);
    EXPECT_NE(body["messages"].dump().find("hello"), std::string::npos);
  }
}

TEST(StreamTurn, ToolCallsSplitIntoManyFragments) {
  for (ProviderKind kind : kBothKinds) {
    SCOPED_TRACE(provider_kind_name(kind));
    ModelServer server;
    ScriptedTurn t;
    t.text = {"Doing it."};
    t.calls.push_back({"c1", "run_command", {"{\"com", "mand\"", ": \"ls", " -la\"", "}"}});
    t.calls.push_back({"c2", "write_file", {"{\"path\":\"a.txt\",", "\"contents\":\"x\\ny\"}"}});
    t.calls.push_back({"c3", "run_command", {}});  // no arguments at all: {}
    server.push(t);
    Observed seen;
    TurnResult r = stream(endpoint_of(server, kind), seen);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.reply().text, "Doing it.");
    ASSERT_EQ(r.reply().tool_calls.size(), 3u);
    EXPECT_EQ(r.reply().tool_calls[0], (agent::ToolCall{"c1", "run_command", JsonValue{{"command", "ls -la"}}}));
    EXPECT_EQ(r.reply().tool_calls[1],
              (agent::ToolCall{"c2", "write_file", JsonValue{{"path", "a.txt"}, {"contents", "x\ny"}}}));
    EXPECT_EQ(r.reply().tool_calls[2], (agent::ToolCall{"c3", "run_command", JsonValue::object()}));
    EXPECT_TRUE(r.reply().malformed_calls.empty());
    EXPECT_EQ(r.reply().stop_reason, kind == ProviderKind::OpenAi ? "tool_calls" : "tool_use");
    // Every fragment reports the whole argument text so far.
    std::vector<std::string> calls;
    for (const auto& p : seen.pieces)
      if (p.starts_with("C:run_command:{\"com")) calls.push_back(p);
    EXPECT_EQ(calls.back(), "C:run_command:{\"command\": \"ls -la\"}");
    EXPECT_GE(calls.size(), 5u);
  }
}

TEST(StreamTurn, ErrorEventIsTheResultEvenAfterText) {
  for (ProviderKind kind : kBothKinds) {
    SCOPED_TRACE(provider_kind_name(kind));
    ModelServer server;
    ScriptedTurn t = ScriptedTurn::say("partial ");
    t.stream_error = "Overloaded";
    server.push(t);
    Observed seen;
    TurnResult r = stream(endpoint_of(server, kind), seen);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ProviderError::message("Overloaded"));
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(StreamTurn, StreamCutAfterSomeLines) {
  // Cut after the text: the text that came is the reply (no stop reason).
  {
    ModelServer server;
    ScriptedTurn t;
    t.text = {"one ", "two ", "three"};
    t.events_before_end = 3;  // role chunk, "one ", "two "
    server.push(t);
    Observed seen;
    TurnResult r = stream(endpoint_of(server, ProviderKind::OpenAi), seen);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.reply().text, "one two ");
    EXPECT_EQ(r.reply().stop_reason, "");
    EXPECT_EQ(server.requests().size(), 1u);
  }
  // Cut before anything usable: the turn is asked again without streaming.
  for (ProviderKind kind : kBothKinds) {
    SCOPED_TRACE(provider_kind_name(kind));
    ModelServer server;
    ScriptedTurn cut = ScriptedTurn::say("never seen");
    cut.events_before_end = 1;
    server.push(cut);
    server.push(ScriptedTurn::say("whole reply"));
    Observed seen;
    TurnResult r = stream(endpoint_of(server, kind), seen);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.reply().text, "whole reply");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].json().contains("stream"), false);
  }
}

TEST(StreamTurn, SilentStallEndsAtTheLimitWithoutRepeat) {
  ModelServer server;
  ScriptedTurn t;
  t.text = {"waiting", "never"};
  t.events_before_end = 2;
  t.stall = true;
  server.push(t);
  server.push(ScriptedTurn::say("must not be asked"));
  Observed seen;
  const auto start = std::chrono::steady_clock::now();
  TurnResult r = stream(endpoint_of(server, ProviderKind::OpenAi), seen, {nullptr, 2s});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ProviderError::Kind::Io);
  EXPECT_TRUE(r.error().text.starts_with("the model server sent nothing for 2 seconds")) << r.error().text;
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 60s);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(seen.pieces, std::vector<std::string>{"T:waiting"});
}

TEST(StreamTurn, CancelStopsCurlAtOnce) {
  ModelServer server;
  ScriptedTurn t;
  t.text = {"a"};
  t.events_before_end = 1;
  t.stall = true;
  server.push(t);
  server.push(ScriptedTurn::say("must not be asked"));
  std::atomic<bool> cancel{false};
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread stopper([&] {
    // Stop once the request is in and the stream has gone silent.
    test::eventually([&] { return !server.requests().empty(); });
    std::this_thread::sleep_for(200ms);
    cancelled_at = std::chrono::steady_clock::now();
    cancel = true;
  });
  Observed seen;
  TurnResult r = stream(endpoint_of(server, ProviderKind::Anthropic), seen, {&cancel, 120s});
  const auto took = std::chrono::steady_clock::now() - cancelled_at;
  stopper.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ProviderError::message(std::string(kCancelledMessage)));
  EXPECT_LT(took, 30s);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(StreamTurn, ErrorBodyWithoutDataLines) {
  ModelServer server;
  server.push(ScriptedTurn::http_error(429, R"({"error":{"type":"rate_limit","message":"Slow down"}})"));
  Observed seen;
  TurnResult r = stream(endpoint_of(server, ProviderKind::Anthropic), seen);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ProviderError::message("Slow down"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(StreamTurn, EmptyRepliesAndStopReasonOnly) {
  // An empty body: the closed-connection message, no repeat.
  {
    ModelServer server;
    ScriptedTurn t;
    t.raw_body = "";
    server.push(t);
    Observed seen;
    TurnResult r = stream(endpoint_of(server, ProviderKind::OpenAi), seen);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ProviderError::message(std::string(kEmptyStreamMessage)));
    EXPECT_EQ(server.requests().size(), 1u);
  }
  // Only a stop reason: returned as it is.
  {
    ModelServer server;
    ScriptedTurn t;
    t.raw_body = "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"length\"}]}\n\ndata: [DONE]\n\n";
    server.push(t);
    Observed seen;
    TurnResult r = stream(endpoint_of(server, ProviderKind::OpenAi), seen);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.reply(), (ModelReply{"", {}, "length", {}, {}}));
    EXPECT_EQ(server.requests().size(), 1u);
  }
  // An empty payload marks a stream; with nothing else the whole reply is asked for.
  {
    ModelServer server;
    ScriptedTurn t;
    t.raw_body = "data:\n\ndata: [DONE]\n\n";
    server.push(t);
    server.push(ScriptedTurn::say("from the whole reply"));
    Observed seen;
    TurnResult r = stream(endpoint_of(server, ProviderKind::OpenAi), seen);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.reply().text, "from the whole reply");
  }
}

TEST(StreamTurn, ToolCallsWrittenIntoTextAreRecoveredForOpenAiOnly) {
  const std::string text = R"(I will run {"name": "run_command", "parameters": "{\"command\": \"ls\"}"} now)";
  for (ProviderKind kind : kBothKinds) {
    SCOPED_TRACE(provider_kind_name(kind));
    ModelServer server;
    server.push(ScriptedTurn::say(text));
    Observed seen;
    TurnResult r = stream(endpoint_of(server, kind), seen);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.reply().text, text);
    if (kind == ProviderKind::OpenAi) {
      ASSERT_EQ(r.reply().tool_calls.size(), 1u);
      EXPECT_EQ(r.reply().tool_calls[0], (agent::ToolCall{"prose-0", "run_command", JsonValue{{"command", "ls"}}}));
    } else {
      EXPECT_TRUE(r.reply().tool_calls.empty());
    }
  }
  // Without tools offered nothing is recovered.
  ModelServer server;
  server.push(ScriptedTurn::say(text));
  Observed seen;
  TurnResult r = stream(endpoint_of(server, ProviderKind::OpenAi), seen, {}, {});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.reply().tool_calls.empty());
}

TEST(StreamTurn, MissingKeyStopsBeforeCurlButLocalNeedsNone) {
  test::FakeCurl curl("touch \"$FAKE_DIR/ran\"; cat >/dev/null; printf 'data: {\"choices\":[{\"delta\":{\"content\":\"hi\"}}]}\\n'\n");
  Observed seen;
  TurnResult r = stream({"https://api.example.com/v1", " \t", ProviderKind::OpenAi}, seen);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ProviderError::message("no API key configured for this provider"));
  EXPECT_FALSE(curl.exists("ran"));

  r = stream({"http://localhost:8080/v1", "", ProviderKind::OpenAi}, seen);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r.reply().text, "hi");
  EXPECT_TRUE(curl.exists("ran"));
}

TEST(StreamTurn, CurlFailuresRetriesAndWholeReplyFallback) {
  // The fake curl logs its arguments and fails with the codes listed for the
  // streamed ("-N") and whole attempts; a whole attempt that succeeds answers JSON.
  const char* script = R"(n=$(cat "$FAKE_DIR/count" 2>/dev/null || echo 0); n=$((n+1)); echo $n > "$FAKE_DIR/count"
cat > "$FAKE_DIR/body"
echo "$@" >> "$FAKE_DIR/args"
case " $* " in
  *" -N "*)
    code=$(cut -d' ' -f$n "$FAKE_DIR/codes")
    if [ -f "$FAKE_DIR/lines" ]; then cat "$FAKE_DIR/lines"; fi
    echo " curl: ($code) streamed $n " >&2; exit $code ;;
  *) printf '{"choices":[{"message":{"content":"whole"},"finish_reason":"stop"}]}' ;;
esac
)";
  struct Case {
    const char* codes;
    bool lines;        // the streamed attempt printed lines before failing
    int streamed;      // streamed attempts made
  } cases[] = {
      {"7 7 7", false, 3},
      {"56", true, 1},   // after some lines: no repeat
      {"22", false, 1},  // not a transient failure
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    test::FakeCurl curl(script);
    curl.dir().write("codes", std::string(c.codes) + " ");
    if (c.lines) curl.dir().write("lines", "data: {\"choices\":[{\"delta\":{\"content\":\"cut\"}}]}\n");
    Observed seen;
    const auto start = std::chrono::steady_clock::now();
    TurnResult r = stream({"http://127.0.0.1:9/v1", "sk-secret-key", ProviderKind::OpenAi}, seen);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.reply().text, "whole");  // the streamed text is dropped
    EXPECT_EQ(std::stoi(curl.dir().read("count")), c.streamed + 1);
    if (c.streamed == 3) {
      EXPECT_GE(took, 1150ms);
    }
    const std::string args = curl.dir().read("args");
    EXPECT_EQ(args.find("sk-secret-key"), std::string::npos);
    EXPECT_NE(args.find("--speed-limit 1 --speed-time 180"), std::string::npos);
  }
}

TEST(StreamTurn, InvalidUtf8IsALocalFailureAndFallsBack) {
  test::FakeCurl curl(R"(cat >/dev/null
case " $* " in
  *" -N "*) printf 'data: {"choices":[{"delta":{"content":"a"}}]}\nbad \377\n' ;;
  *) printf '{"choices":[{"message":{"content":"whole"},"finish_reason":"stop"}]}' ;;
esac
)");
  Observed seen;
  TurnResult r = stream({"http://127.0.0.1:9/v1", "", ProviderKind::OpenAi}, seen);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r.reply().text, "whole");
}
