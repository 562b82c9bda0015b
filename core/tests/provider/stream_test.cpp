/*
 * Folds provider stream events into one ModelReply and checks the outcome for the OpenAI and
 * Anthropic formats. Feeder passes each event to usage_from_stream_event and then to
 * apply_stream_event, which write into the same StreamAccumulator, and it records the deltas
 * reported on the way. Since finish() moves the accumulator out, a test feeds its events first,
 * looks at the deltas, and takes the reply last. Some tests replay recorded streams from fixtures,
 * the others build single events by hand to pin down fragments, odd orders and bad counts.
 */
#include "provider/stream.hpp"

#include <gtest/gtest.h>

#include "support/fixtures.hpp"
#include "support/model_server.hpp"

using namespace orvek;
using namespace orvek::provider;
using protocol::TokenUsage;

namespace {

// Keeps a delta as owned strings, so that it can be compared after the callback has returned. For
// text and thinking only a is filled; a call puts its name in a and its argument text in b.
struct Seen {
  std::string kind;  // "text", "thinking", "call"
  std::string a, b;
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the namespace of Seen.
void PrintTo(const Seen& s, std::ostream* os) { *os << s.kind << "(" << s.a << "," << s.b << ")"; }

// Feeds events the way a streamed turn does: usage first, then the event.
struct Feeder {
  explicit Feeder(ProviderKind k) : kind(k) {}
  ProviderKind kind;
  StreamAccumulator acc;
  std::vector<Seen> seen;

  void feed(const JsonValue& event) {
    usage_from_stream_event(kind, event, acc.usage);
    apply_stream_event(acc, kind, event, [this](const StreamDelta& d) {
      switch (d.kind) {
        case StreamDelta::Kind::Text: seen.push_back({"text", std::string(d.text), ""}); break;
        case StreamDelta::Kind::Thinking: seen.push_back({"thinking", std::string(d.text), ""}); break;
        case StreamDelta::Kind::ToolCall: seen.push_back({"call", std::string(d.name), std::string(d.arguments)}); break;
      }
    });
  }
  void feed(const char* json) { feed(JsonValue::parse(json)); }
  // A failed ASSERT returns from this helper alone, which is why it returns void. The calling test
  // then goes on with the events fed up to the bad line.
  void feed_sse(std::string_view stream) {
    for (const std::string& data : test::sse_data_lines(stream)) {
      auto parsed = json::parse_value(data);
      ASSERT_TRUE(parsed.ok()) << parsed.error() << ": " << data;
      feed(parsed.value());
    }
  }
  // Call it once and last: the accumulator is moved from afterwards, while seen stays readable.
  ModelReply finish() { return finish_tool_calls(std::move(acc)); }
};

std::string fixture(const char* name) { return test::fixture_text(std::string("streams/") + name); }

}  // namespace

TEST(Stream, RecordedOpenAiText) {
  Feeder f(ProviderKind::OpenAi);
  f.feed_sse(fixture("openai-text.sse"));
  // The count catches a delta that is lost or doubled in the middle, which the two checks on the
  // ends of the text would miss.
  EXPECT_EQ(f.seen.size(), 47u);
  ModelReply reply = f.finish();
  EXPECT_TRUE(reply.text.starts_with("I'm unable to provide real-time updates"));
  EXPECT_TRUE(reply.text.ends_with("a local San Francisco news station."));
  EXPECT_EQ(reply.stop_reason, "stop");
  EXPECT_TRUE(reply.tool_calls.empty());
  EXPECT_EQ(reply.usage, (TokenUsage{14, 47, 0, 0}));
}

TEST(Stream, RecordedOpenAiToolCall) {
  Feeder f(ProviderKind::OpenAi);
  f.feed_sse(fixture("openai-tool-call.sse"));
  ASSERT_FALSE(f.seen.empty());
  // Every report carries the whole argument text so far, not only the fragment.
  EXPECT_EQ(f.seen.back(), (Seen{"call", "GetWeatherArgs", R"({"city":"Edinburgh","country":"UK","units":"c"})"}));
  ModelReply reply = f.finish();
  ASSERT_EQ(reply.tool_calls.size(), 1u);
  EXPECT_EQ(reply.tool_calls[0].id, "call_c91SqDXlYFuETYv8mUHzz6pp");
  EXPECT_EQ(reply.tool_calls[0].input, JsonValue::parse(R"({"city":"Edinburgh","country":"UK","units":"c"})"));
  EXPECT_TRUE(reply.malformed_calls.empty());
  EXPECT_EQ(reply.stop_reason, "tool_calls");
  EXPECT_EQ(reply.usage, (TokenUsage{76, 24, 0, 0}));
}

TEST(Stream, RecordedAnthropicCutAtMaxTokens) {
  Feeder f(ProviderKind::Anthropic);
  f.feed_sse(fixture("anthropic-cut-at-max-tokens.sse"));
  ModelReply reply = f.finish();
  EXPECT_EQ(reply.text,
            "I'll create a comprehensive tax guide for someone with multiple W2s and save it in a file called "
            "taxes.txt. Let me do that for you now.");
  EXPECT_EQ(reply.stop_reason, "max_tokens");
  ASSERT_EQ(reply.tool_calls.size(), 1u);
  EXPECT_EQ(reply.tool_calls[0].name, "make_file");
  // The output limit cut the arguments short. The call is still kept, with an empty object as
  // input, and its position goes into malformed_calls so that it can be told from a call that
  // really has no arguments.
  EXPECT_EQ(reply.tool_calls[0].input, JsonValue::object());
  // The braces make a vector with the single element 0, the position of the call in tool_calls,
  // and not a vector of length 0.
  EXPECT_EQ(reply.malformed_calls, std::vector<std::size_t>{0});
  EXPECT_EQ(reply.usage, (TokenUsage{450, 124, 0, 0}));
}

TEST(Stream, OpenAiToolCallFragments) {
  Feeder f(ProviderKind::OpenAi);
  // Without "index" everything lands in call 0; later names replace earlier ones.
  f.feed(R"({"choices":[{"delta":{"tool_calls":[{"id":"a","function":{"name":"first","arguments":"{\"x\":"}}]}}]})");
  f.feed(R"({"choices":[{"delta":{"tool_calls":[{"id":"","function":{"name":"","arguments":"1}"}}]}}]})");
  // Index 2 arrives before index 1, so the order of arrival differs from the order expected in the
  // reply.
  f.feed(R"({"choices":[{"delta":{"tool_calls":[{"index":2,"id":"c","function":{"name":"third","arguments":"{}"}}]}}]})");
  f.feed(R"({"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"arguments":"{\"lost\":1}"}}]}}]})");
  f.feed(R"({"choices":[{"delta":{"tool_calls":[{"index":3,"id":"d","function":{"name":"no_args"}}]}}]})");
  f.feed(R"({"choices":[{"delta":{"tool_calls":[{"index":4,"id":"e","function":{"name":"blank","arguments":"  "}}]}}]})");
  f.feed(R"({"choices":[{"delta":{"tool_calls":[{"index":5,"id":"f","function":{"name":"broken","arguments":"{\"a\":"}}]}}]})");
  // A name that comes after other calls have started still reaches call 0, and the arguments
  // gathered for it stay as they are.
  f.feed(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"renamed"}}]}}]})");
  EXPECT_EQ(f.seen.front(), (Seen{"call", "first", "{\"x\":"}));
  EXPECT_EQ(f.seen[1], (Seen{"call", "first", "{\"x\":1}"}));  // empty id and name leave the earlier ones
  ModelReply reply = f.finish();
  // Call 1 never got a name and is dropped; calls come out in index order.
  ASSERT_EQ(reply.tool_calls.size(), 5u);
  EXPECT_EQ(reply.tool_calls[0], (protocol::ToolCall{"a", "renamed", JsonValue{{"x", 1}}}));
  EXPECT_EQ(reply.tool_calls[1].name, "third");
  // No arguments at all, or blank ones, mean a call without parameters.
  EXPECT_EQ(reply.tool_calls[2], (protocol::ToolCall{"d", "no_args", JsonValue::object()}));
  EXPECT_EQ(reply.tool_calls[3], (protocol::ToolCall{"e", "blank", JsonValue::object()}));
  EXPECT_EQ(reply.tool_calls[4], (protocol::ToolCall{"f", "broken", JsonValue::object()}));
  // Positions count the calls that are kept, not the indexes on the wire. Indexes 0, 2, 3, 4 and 5
  // become positions 0 to 4 once the nameless call 1 is dropped, so the broken call with index 5
  // is reported as 4.
  EXPECT_EQ(reply.malformed_calls, std::vector<std::size_t>{4});
}

TEST(Stream, OpenAiTextThinkingAndFinish) {
  Feeder f(ProviderKind::OpenAi);
  // In this format an empty content or reasoning_content gives no delta: the first two events hold
  // four strings but lead to two entries in seen.
  f.feed(R"({"choices":[{"delta":{"reasoning_content":"hmm","content":""},"finish_reason":null}]})");
  f.feed(R"({"choices":[{"delta":{"reasoning_content":"","content":"Hi"},"finish_reason":null}]})");
  f.feed(R"({"choices":[{"delta":{},"finish_reason":"length"}]})");
  // A null finish_reason after a real one must not wipe it, so "length" has to survive this event.
  f.feed(R"({"choices":[{"delta":{},"finish_reason":null}]})");
  EXPECT_EQ(f.seen, (std::vector<Seen>{{"thinking", "hmm", ""}, {"text", "Hi", ""}}));
  ModelReply reply = f.finish();
  EXPECT_EQ(reply.text, "Hi");
  EXPECT_EQ(reply.stop_reason, "length");
}

TEST(Stream, AnthropicEvents) {
  Feeder f(ProviderKind::Anthropic);
  f.feed(R"({"type":"message_start","message":{"usage":{"input_tokens":10,"cache_read_input_tokens":5,"cache_creation_input_tokens":2,"output_tokens":1}}})");
  // This fragment comes before any start block for index 1. It is neither reported nor kept,
  // otherwise {"early":1} would turn up in front of the arguments of the later call.
  f.feed(R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"early\":1}"}})");
  f.feed(R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":""}})");
  // Empty thinking and text deltas are reported in this format, in contrast to the OpenAI events
  // above, so seen begins with two empty entries.
  f.feed(R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":""}})");
  f.feed(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":""}})");
  f.feed(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Done."}})");
  f.feed(R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t1","name":"old","input":{}}})");
  f.feed(R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"a\":"}})");
  // A second start for the same index begins the call afresh.
  f.feed(R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t2","name":"run","input":{}}})");
  f.feed(R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"cmd\":"}})");
  f.feed(R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"\"ls\"}"}})");
  // An "input" in the start block is not used: no deltas means empty arguments.
  f.feed(R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"t3","name":"noop","input":{"x":1}}})");
  // Event types without content and values that are no JSON objects pass through without a delta
  // or an error.
  f.feed(R"({"type":"ping"})");
  f.feed(R"("not an object")");
  // The output count here replaces the 1 from message_start, it is not added to it. The input and
  // cache counts are absent and keep their values, which gives {10, 42, 5, 2}.
  f.feed(R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":42}})");
  f.feed(R"({"type":"message_stop"})");
  EXPECT_EQ(f.seen, (std::vector<Seen>{{"thinking", "", ""},
                                       {"text", "", ""},
                                       {"text", "Done.", ""},
                                       {"call", "old", "{\"a\":"},
                                       {"call", "run", "{\"cmd\":"},
                                       {"call", "run", "{\"cmd\":\"ls\"}"}}));
  ModelReply reply = f.finish();
  EXPECT_EQ(reply.text, "Done.");
  EXPECT_EQ(reply.stop_reason, "tool_use");
  ASSERT_EQ(reply.tool_calls.size(), 2u);
  EXPECT_EQ(reply.tool_calls[0], (protocol::ToolCall{"t2", "run", JsonValue{{"cmd", "ls"}}}));
  EXPECT_EQ(reply.tool_calls[1], (protocol::ToolCall{"t3", "noop", JsonValue::object()}));
  EXPECT_TRUE(reply.malformed_calls.empty());
  EXPECT_EQ(reply.usage, (TokenUsage{10, 42, 5, 2}));
}

TEST(Stream, OpenAiUsage) {
  // The wanted values stand in the order input, output, cache read, cache write. prompt_tokens
  // includes the cached ones, so 100 with 60 cached gives 40 input. With 30 prompt tokens and 80
  // cached the input stops at 0 instead of wrapping around.
  struct Case {
    const char* usage;
    TokenUsage want;
  } cases[] = {
      {R"({"prompt_tokens":100,"completion_tokens":7})", {100, 7, 0, 0}},
      {R"({"prompt_tokens":100,"completion_tokens":7,"prompt_tokens_details":{"cached_tokens":60}})", {40, 7, 60, 0}},
      {R"({"prompt_tokens":30,"cached_tokens":50,"prompt_cache_hit_tokens":80})", {0, 3, 80, 0}},
      {R"({"prompt_tokens":-1,"completion_tokens":2.5})", {0, 3, 0, 0}},
      {"null", {0, 3, 0, 0}},
  };
  for (const Case& c : cases) {
    // The start values show what each case overwrites. Input and cache read lose their 999 even
    // when "usage" is null, while the output count stays 3 if completion_tokens is absent or, like
    // 2.5, not a whole number.
    TokenUsage usage{999, 3, 999, 0};
    usage_from_stream_event(ProviderKind::OpenAi, JsonValue::parse(std::string(R"({"usage":)") + c.usage + "}"), usage);
    EXPECT_EQ(usage, c.want) << c.usage;
  }
  // No "usage" key at all leaves everything.
  TokenUsage usage{1, 2, 3, 4};
  usage_from_stream_event(ProviderKind::OpenAi, JsonValue::parse(R"({"choices":[]})"), usage);
  EXPECT_EQ(usage, (TokenUsage{1, 2, 3, 4}));
  // A null usage chunk followed by the final one leaves the final values.
  Feeder f(ProviderKind::OpenAi);
  f.feed(R"({"choices":[{"delta":{"content":"x"}}],"usage":null})");
  f.feed(R"({"choices":[],"usage":{"prompt_tokens":12,"completion_tokens":4}})");
  EXPECT_EQ(f.acc.usage, (TokenUsage{12, 4, 0, 0}));
}
