/*
 * Runs whole turns through stream_model_turn, against a scripted ModelServer or a fake curl
 * program, and checks the TurnResult together with the number of requests made. The helper
 * stream() fixes the model name and history, so a test varies the endpoint, the server's script,
 * the options or the tools, and Observed collects what is reported meanwhile. The script has to be
 * pushed before stream() is called, because that call returns only when the turn is over. The main
 * question is which failures end the turn, which are tried again, and which are answered by a
 * second request for the whole reply without streaming.
 */
#include "provider/stream_turn.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/eventually.hpp"
#include "support/model_server.hpp"
#include "support/fake_curl.hpp"
#include "support/fixtures.hpp"

using namespace orvek;
using namespace orvek::provider;
using protocol::TokenUsage;
using test::ModelServer;
using test::ScriptedTurn;
using namespace std::chrono_literals;

namespace {

// The first test looks for this text in the request body to see that the history was sent.
const std::vector<protocol::AgentMessage> kHistory = {protocol::UserText{"hello"}};

std::vector<protocol::ToolDefinition> tool_list() {
  return {{"run_command", "Run a command", Json::parse(R"({"type":"object"})")},
          {"write_file", "Write a file", Json::parse(R"({"type":"object"})")}};
}

// What the observer saw, in order: "T:" text, "R:" thinking, "C:name:args" calls.
struct Observed {
  std::vector<std::string> pieces;
  // The callback holds a pointer to this object, so the Observed must stay in place until the turn
  // has ended. Texts are copied into pieces, one entry per delta and never merged, which lets
  // tests check how the stream was split.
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

// The base URL depends on the format. The key is a placeholder that is not blank, and the
// redaction test puts its own in its place.
ProviderEndpoint endpoint_of(const ModelServer& server, ProviderKind kind) {
  return {kind == ProviderKind::OpenAi ? server.openai_base_url() : server.base_url(), "sk-test", kind};
}

// Both defaults matter to callers: leaving out options gives the normal stall limit and size cap,
// and leaving out tools offers both definitions from tool_list(). Pass {} as the last argument to
// offer no tools.
TurnResult stream(const ProviderEndpoint& endpoint, Observed& seen, StreamTurnOptions options = {},
                  std::vector<protocol::ToolDefinition> tools = tool_list()) {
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
    // The arguments are input, output, cache read and cache write. The OpenAI case expects no
    // cache writes, so it scripts 0 there. In both formats the 100 input tokens come back without
    // the 30 cached ones.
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
    // The OpenAI API leaves usage out of a stream unless stream_options asks for it, so only that
    // request body may have the key.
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
    // The cuts fall inside the key and inside the value, so no fragment is JSON by itself and
    // parsing has to wait for the joined text, {"command": "ls -la"}.
    t.calls.push_back({"c1", "run_command", {"{\"com", "mand\"", ": \"ls", " -la\"", "}"}});
    // The C++ literal puts the two characters \n into the JSON text. Decoding turns them into the
    // real line feed expected in "contents".
    t.calls.push_back({"c2", "write_file", {"{\"path\":\"a.txt\",", "\"contents\":\"x\\ny\"}"}});
    t.calls.push_back({"c3", "run_command", {}});  // no arguments at all: {}
    server.push(t);
    Observed seen;
    TurnResult r = stream(endpoint_of(server, kind), seen);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.reply().text, "Doing it.");
    ASSERT_EQ(r.reply().tool_calls.size(), 3u);
    EXPECT_EQ(r.reply().tool_calls[0], (protocol::ToolCall{"c1", "run_command", JsonValue{{"command", "ls -la"}}}));
    EXPECT_EQ(r.reply().tool_calls[1],
              (protocol::ToolCall{"c2", "write_file", JsonValue{{"path", "a.txt"}, {"contents", "x\ny"}}}));
    EXPECT_EQ(r.reply().tool_calls[2], (protocol::ToolCall{"c3", "run_command", JsonValue::object()}));
    EXPECT_TRUE(r.reply().malformed_calls.empty());
    EXPECT_EQ(r.reply().stop_reason, kind == ProviderKind::OpenAi ? "tool_calls" : "tool_use");
    // Every fragment reports the whole argument text so far.
    std::vector<std::string> calls;
    // The filter selects reports of c1 alone: c2 has another name, and c3 never has argument text.
    // Five fragments give at least five matching reports, each longer than the one before, and the
    // last holds the complete arguments.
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
    // The error follows text that has already been delivered. It still decides the result, with
    // its message unchanged, and the request is not made a second time.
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
  // Cut after some text or a whole tool call, before the end marker: the
  // reply is incomplete, so it is a failure and not asked again.
  struct Case {
    ProviderKind kind;
    ScriptedTurn turn;
    std::size_t events;
  };
  ScriptedTurn text;
  text.text = {"one ", "two ", "three"};
  const ScriptedTurn call = ScriptedTurn::call("c1", "write_file", {R"({"path":"a.txt","contents":"x"})"});
  const Case cases[] = {
      {ProviderKind::OpenAi, text, 3},       // role chunk, "one ", "two "
      {ProviderKind::Anthropic, text, 5},    // start, ping, block start, "one ", "two "
      {ProviderKind::OpenAi, call, 3},       // role chunk, call, its arguments: no finish_reason
      {ProviderKind::Anthropic, call, 6},    // everything up to message_delta, no message_stop
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(provider_kind_name(c.kind)) + " after " + std::to_string(c.events));
    ModelServer server;
    ScriptedTurn t = c.turn;
    // This counts events sent by the server, not pieces of text. To get as far as "two " the
    // OpenAI format needs 3 events, but the Anthropic one needs 5, because of its start, ping and
    // block start.
    t.events_before_end = c.events;
    server.push(t);
    // If the client did ask again it would get this good reply, so both the result and the request
    // count would reveal it.
    server.push(ScriptedTurn::say("must not be asked"));
    Observed seen;
    TurnResult r = stream(endpoint_of(server, c.kind), seen);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, kCutOffMessage);
    EXPECT_EQ(server.requests().size(), 1u);
  }
  // Cut before anything usable: the turn is asked again without streaming.
  for (ProviderKind kind : kBothKinds) {
    SCOPED_TRACE(provider_kind_name(kind));
    ModelServer server;
    ScriptedTurn cut = ScriptedTurn::say("never seen");
    // The single event is the role chunk or the message start, which holds neither text nor a
    // call. Nothing usable is lost, so asking again is allowed.
    cut.events_before_end = 1;
    server.push(cut);
    server.push(ScriptedTurn::say("whole reply"));
    Observed seen;
    TurnResult r = stream(endpoint_of(server, kind), seen);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.reply().text, "whole reply");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The second request leaves the key out altogether and does not send false.
    EXPECT_EQ(requests[1].json().contains("stream"), false);
  }
}

TEST(StreamTurn, SilentStallEndsAtTheLimitWithoutRepeat) {
  ModelServer server;
  ScriptedTurn t;
  t.text = {"waiting", "never"};
  // The role chunk is the first event and "waiting" the second, so "never" stays unsent while the
  // connection is held open.
  t.events_before_end = 2;
  t.stall = true;
  server.push(t);
  server.push(ScriptedTurn::say("must not be asked"));
  Observed seen;
  const auto start = std::chrono::steady_clock::now();
  // The options are the cancel flag, here none, and the time the stream may stay silent.
  TurnResult r = stream(endpoint_of(server, ProviderKind::OpenAi), seen, {nullptr, 2s});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ProviderError::Kind::Io);
  EXPECT_TRUE(r.error().text.starts_with("the model server sent nothing for 2 seconds")) << r.error().text;
  EXPECT_GE(took, 2s);
  // This bound lies below the 180 seconds that default options pass to curl, so meeting it means
  // that the 2 second option was obeyed.
  EXPECT_LT(took, 60s);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(seen.pieces, std::vector<std::string>{"T:waiting"});
}

TEST(StreamTurn, KeepAliveCommentsAreNoProgress) {
  ModelServer server;
  ScriptedTurn t;
  t.text = {"waiting", "never"};
  t.events_before_end = 2;
  t.stall = true;
  // About ten comments arrive within the 2 second limit, so bytes keep flowing and a check on
  // transfer speed alone would not fire. The limit has to be measured from the last real event.
  t.keep_alive_every = 200ms;
  server.push(t);
  server.push(ScriptedTurn::say("must not be asked"));
  Observed seen;
  const auto start = std::chrono::steady_clock::now();
  TurnResult r = stream(endpoint_of(server, ProviderKind::OpenAi), seen, {nullptr, 2s});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().text.starts_with("the model server sent nothing for 2 seconds")) << r.error().text;
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 20s);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(StreamTurn, RecordedStreamsCompleteAndTheirCutOffs) {
  // What counts as complete differs by format. An Anthropic stream needs message_stop: cut just
  // before it, the turn fails although message_delta has already given the stop reason. For OpenAI
  // a finish_reason is enough and the [DONE] line may be absent.
  struct Case {
    const char* file;
    ProviderKind kind;
    std::string cut_at;  // the stream is kept up to (not including) this text; empty: whole
    bool complete;
    const char* stop_reason;
  };
  const Case cases[] = {
      // Stops at the output limit, but with its end marker: a complete (if short) reply.
      {"anthropic-cut-at-max-tokens.sse", ProviderKind::Anthropic, "", true, "max_tokens"},
      {"anthropic-cut-at-max-tokens.sse", ProviderKind::Anthropic, "event: message_stop", false, ""},
      {"anthropic-cut-at-max-tokens.sse", ProviderKind::Anthropic, "event: message_delta", false, ""},
      {"openai-text.sse", ProviderKind::OpenAi, "", true, "stop"},
      // Local servers that end with the finish_reason chunk and no [DONE].
      {"openai-text.sse", ProviderKind::OpenAi, "data: [DONE]", true, "stop"},
      {"openai-tool-call.sse", ProviderKind::OpenAi, "", true, "tool_calls"},
      {"openai-tool-call.sse", ProviderKind::OpenAi, "\"finish_reason\":\"tool_calls\"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " cut at " + c.cut_at);
    std::string body = test::fixture_text(std::string("streams/") + c.file);
    ASSERT_FALSE(body.empty());
    if (!c.cut_at.empty()) {
      // The search text may stand in the middle of a JSON line, and cutting there would leave half
      // a line and test a parse error instead. With "a\ndata: X" and the search text X, the match
      // is at 8, the line feed before it at 1, and resizing to 2 leaves "a\n". Without an earlier
      // line feed nothing is left.
      std::size_t at = body.find(c.cut_at);
      ASSERT_NE(at, std::string::npos);
      // Back to the start of that line.
      at = body.rfind('\n', at);
      body.resize(at == std::string::npos ? 0 : at + 1);
    }
    ModelServer server;
    ScriptedTurn t;
    // The body is sent as given, so the recorded bytes take the place of scripted events.
    t.raw_body = body;
    server.push(t);
    server.push(ScriptedTurn::say("must not be asked"));
    Observed seen;
    TurnResult r = stream(endpoint_of(server, c.kind), seen);
    if (c.complete) {
      ASSERT_TRUE(r.ok()) << r.error().text;
      EXPECT_EQ(r.reply().stop_reason, c.stop_reason);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text, kCutOffMessage);
    }
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(StreamTurn, CancelStopsCurlAtOnce) {
  ModelServer server;
  ScriptedTurn t;
  t.text = {"a"};
  // A stream that ends after this one event would be asked for again as a whole reply, as the cut
  // test shows. A cancelled one must not be, hence the request count of 1 at the end.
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
    // The time has to be stored before the flag is set, because the main thread computes took as
    // soon as the turn returns, before it joins this thread.
    cancelled_at = std::chrono::steady_clock::now();
    cancel = true;
  });
  Observed seen;
  // The stall limit of 120 seconds lies far above the 30 second bound below, so a quick end can
  // only come from the flag.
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
  // The body is plain JSON with no "data:" prefix, so the message has to be taken from the body as
  // a whole. The turn ends with it and makes no second attempt.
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
    // Zero bytes are treated as an error of their own. The last block of this test has a lone data
    // line instead, and that is enough to make the client ask for the whole reply.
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
    // There is no text and no call, yet the finish reason makes this a finished reply, so it
    // succeeds with empty fields and is not asked for again.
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
  // "parameters" is a string that itself holds JSON, so it is decoded twice: first to {"command":
  // "ls"}, then to the object expected as input.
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
      // The text has no call id, so one is made up from a fixed prefix and a number. The reply's
      // text keeps the call as it was written.
      EXPECT_EQ(r.reply().tool_calls[0], (protocol::ToolCall{"prose-0", "run_command", JsonValue{{"command", "ls"}}}));
    } else {
      EXPECT_TRUE(r.reply().tool_calls.empty());
    }
  }
  // Without tools offered nothing is recovered.
  ModelServer server;
  server.push(ScriptedTurn::say(text));
  Observed seen;
  // The first {} stands for default options, the second for an empty tool list.
  TurnResult r = stream(endpoint_of(server, ProviderKind::OpenAi), seen, {}, {});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.reply().tool_calls.empty());
}

TEST(StreamTurn, MissingKeyStopsBeforeCurlButLocalNeedsNone) {
  // The script leaves a file named ran behind, which tells whether curl was started at all, and
  // reads its standard input to the end before it answers. Its stream has no finish_reason; [DONE]
  // alone completes the reply.
  test::FakeCurl curl("touch \"$FAKE_DIR/ran\"; cat >/dev/null; printf 'data: {\"choices\":[{\"delta\":{\"content\":\"hi\"}}]}\\ndata: [DONE]\\n'\n");
  Observed seen;
  // A key made of blanks counts as no key. The check comes before any process is started, so the
  // ran file must not exist.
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
  // Code 7 is curl's failed connection, tried three times here. Code 56 is a failure while
  // receiving and 22 an HTTP error; both get one streamed attempt. All three cases end with the
  // whole reply, even where text was already streamed, whereas the incomplete streams of
  // StreamCutAfterSomeLines end the turn.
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
    // cut prints a line without a delimiter in full for any field number. The added space turns
    // "56" into "56 ", whose second field is empty, so an extra streamed attempt would not be
    // given the same code again.
    curl.dir().write("codes", std::string(c.codes) + " ");
    if (c.lines) curl.dir().write("lines", "data: {\"choices\":[{\"delta\":{\"content\":\"cut\"}}]}\n");
    Observed seen;
    const auto start = std::chrono::steady_clock::now();
    TurnResult r = stream({"http://127.0.0.1:9/v1", "sk-secret-key", ProviderKind::OpenAi}, seen);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.reply().text, "whole");  // the streamed text is dropped
    // The whole reply adds one to the streamed attempts: three failures with code 7 make a count
    // of 4.
    EXPECT_EQ(std::stoi(curl.dir().read("count")), c.streamed + 1);
    if (c.streamed == 3) {
      // Holds only if there are pauses between the three streamed attempts and they do not run
      // back to back.
      EXPECT_GE(took, 1150ms);
    }
    const std::string args = curl.dir().read("args");
    // Other processes can often read a program's arguments, so the key has to reach curl by
    // another way than its command line.
    EXPECT_EQ(args.find("sk-secret-key"), std::string::npos);
    // With default options curl itself gives up when less than 1 byte per second arrives for 180
    // seconds.
    EXPECT_NE(args.find("--speed-limit 1 --speed-time 180"), std::string::npos);
  }
}

TEST(StreamTurn, InvalidUtf8IsALocalFailureAndFallsBack) {
  // \377 is the byte 0xFF, which cannot occur in UTF-8. The line before it is good, but its "a"
  // must not end up in the reply: the second request supplies the whole text.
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

TEST(StreamTurn, TheKeyIsRedactedFromErrorBodies) {
  const std::string key = "sk-live-0123456789abcdef";
  for (ProviderKind kind : kBothKinds) {
    SCOPED_TRACE(provider_kind_name(kind));
    ModelServer server;
    // The server repeats the key twice in one message, so replacing the first match alone would
    // not be enough.
    server.push(ScriptedTurn::http_error(
        401, R"({"error":{"type":"auth","message":"Incorrect API key provided: )" + key + R"( (twice: )" + key + ")\"}}"));
    ProviderEndpoint endpoint = endpoint_of(server, kind);
    endpoint.api_key = key;
    Observed seen;
    TurnResult r = stream(endpoint, seen);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "Incorrect API key provided: [redacted key] (twice: [redacted key])");
  }
}

TEST(StreamTurn, AReplyOverTheSizeCapEndsTheTurn) {
  for (ProviderKind kind : kBothKinds) {
    SCOPED_TRACE(provider_kind_name(kind));
    ModelServer server;
    ScriptedTurn t;
    // No single piece reaches the cap: 40 pieces of 100 bytes make 4000, so the limit of 1000 is
    // passed only if the sizes are added up while streaming. Passing it ends the turn without
    // asking for the whole reply.
    t.text.assign(40, std::string(100, 'z'));
    server.push(t);
    server.push(ScriptedTurn::say("must not be asked"));
    Observed seen;
    StreamTurnOptions options;
    options.max_reply_bytes = 1000;
    TurnResult r = stream(endpoint_of(server, kind), seen, options);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "the reply grew past 1000 bytes and was stopped");
    EXPECT_EQ(server.requests().size(), 1u);
  }
}
