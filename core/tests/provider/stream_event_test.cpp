#include "provider/stream_event.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "provider/sse_reader.hpp"
#include "provider/stream.hpp"
#include "support/fixtures.hpp"

using namespace orvek;
using namespace orvek::provider;

namespace {

// Every field as text, so two readings compare (and differ readably) as strings.
std::string dump(const StreamEvent& e) {
  std::string out;
  auto text = [&](const char* name, const std::optional<std::string_view>& v) {
    out += name;
    out += v ? "=[" + std::string(*v) + "]\n" : "=none\n";
  };
  auto count = [&](const char* name, const std::optional<std::uint64_t>& v) {
    out += name;
    out += v ? "=" + std::to_string(*v) + "\n" : "=none\n";
  };
  out += e.is_object ? "object\n" : "not-object\n";
  text("error", e.error_message);
  text("reasoning", e.reasoning_content);
  text("content", e.content);
  text("finish", e.finish_reason);
  out += e.has_tool_calls ? "tool_calls:\n" : "no tool_calls\n";
  for (const auto& f : e.tool_calls) {
    out += f.is_object ? " object" : " other";
    count(" index", f.index);
    text(" id", f.id);
    text(" name", f.name);
    text(" arguments", f.arguments);
  }
  out += e.has_usage ? "usage\n" : "no usage\n";
  count("prompt", e.usage_prompt_tokens);
  count("completion", e.usage_completion_tokens);
  count("details_cached", e.usage_details_cached_tokens);
  count("cached", e.usage_cached_tokens);
  count("cache_hit", e.usage_cache_hit_tokens);
  count("output", e.usage_output_tokens);
  text("type", e.type);
  count("index", e.index);
  text("delta_type", e.delta_type);
  text("delta_text", e.delta_text);
  text("delta_thinking", e.delta_thinking);
  text("delta_partial_json", e.delta_partial_json);
  text("delta_stop_reason", e.delta_stop_reason);
  text("block_type", e.block_type);
  text("block_id", e.block_id);
  text("block_name", e.block_name);
  count("message_input", e.message_input_tokens);
  count("message_cache_read", e.message_cache_read_tokens);
  count("message_cache_creation", e.message_cache_creation_tokens);
  return out;
}

// What the full parser makes of the text: nullopt when it refuses it.
std::optional<std::string> parsed_dump(std::string_view text) {
  const JsonValue value = JsonValue::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  StreamEvent e;
  stream_event_from_json(value, e);
  return dump(e);
}

// The direct reading may hand a text back, but what it does read must match
// the full parser exactly (and it must never accept what the parser refuses).
void expect_agrees(std::string_view text) {
  StreamEvent scanned;
  if (!scan_stream_event(text, scanned)) return;
  const auto expected = parsed_dump(text);
  ASSERT_TRUE(expected.has_value()) << "accepted what the parser refuses: " << text;
  EXPECT_EQ(dump(scanned), *expected) << text;
}

std::vector<std::string> recorded_payloads() {
  std::vector<std::string> out;
  for (const char* name : {"openai-text.sse", "openai-tool-call.sse", "anthropic-cut-at-max-tokens.sse"}) {
    const std::string stream = test::fixture_text(std::string("streams/") + name);
    std::string_view rest = stream;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (!line.starts_with("data:")) continue;
      line = utf8::trim(line.substr(5));
      if (!line.empty() && line != "[DONE]") out.emplace_back(line);
    }
  }
  return out;
}

}  // namespace

TEST(StreamEvent, RecordedEventsAreReadDirectlyAndMatchTheParser) {
  const auto payloads = recorded_payloads();
  ASSERT_GT(payloads.size(), 20u);
  for (const std::string& p : payloads) {
    StreamEvent scanned;
    ASSERT_TRUE(scan_stream_event(p, scanned)) << p;  // the fast path is the one actually taken
    const auto expected = parsed_dump(p);
    ASSERT_TRUE(expected.has_value()) << p;
    EXPECT_EQ(dump(scanned), *expected) << p;
  }
}

TEST(StreamEvent, EdgeCasesMatchTheParser) {
  const char* cases[] = {
      // Escapes, surrogate pairs, an escaped NUL, escapes in keys, empty strings.
      R"({"choices":[{"delta":{"content":"a\"b\\c\/d\b\f\n\r\t\u00e9\u20AC\ud83d\ude00\u0000z"}}]})",
      R"({"choices":[{"delta":{"con\u0074ent":"key with an escape","reasoning_content":""}}]})",
      R"({"choices":[{"delta":{"content":"\"\""}}]})",
      R"({"choices":[{"delta":{"content":"\ud83d"}}]})",          // lone high surrogate
      R"({"choices":[{"delta":{"content":"\ude00"}}]})",          // lone low surrogate
      R"({"choices":[{"delta":{"content":"\ud83d\u0041"}}]})",    // high then not low
      R"({"choices":[{"delta":{"content":"\x"}}]})",              // unknown escape
      R"({"choices":[{"delta":{"content":"\u12G4"}}]})",          // bad hex
      // Repeated keys: the later value stands, whatever its type.
      R"({"choices":[{"delta":{"content":"a","content":"b"}}]})",
      R"({"choices":[{"delta":{"content":"a","content":5}}]})",
      R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}],"choices":[]})",
      R"({"id":1,"id":2,"choices":[{"delta":{"content":"x"}}]})",
      // Paths through other types.
      R"({"choices":{"0":{"delta":{"content":"by key"}}}})",
      R"({"choices":[[{"delta":{"content":"nested"}}]]})",
      R"({"choices":[{"delta":["content","x"]}]})",
      R"({"choices":"text","error":"plain"})",
      R"({"error":{"message":"overloaded","type":"overloaded_error"}})",
      R"({"error":{"message":7}})",
      R"({"type":"error","error":{"type":"x","message":"boom"}})",
      // Tool call fragments of every shape.
      R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"c1","function":{"name":"read","arguments":"{\"p"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[5,"x",null,{"index":-1},{"index":2.0},{"function":7}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":{"index":0}}}]})",
      R"({"choices":[{"delta":{"tool_calls":[]}}]})",
      // Counts: only non-negative integers; "-0" is one.
      R"({"usage":{"prompt_tokens":-0,"completion_tokens":18446744073709551615,"cached_tokens":18446744073709551616}})",
      R"({"usage":{"prompt_tokens":-5,"completion_tokens":5.0,"prompt_tokens_details":{"cached_tokens":3}}})",
      R"({"usage":{"prompt_tokens":1e2,"completion_tokens":1E-2,"prompt_cache_hit_tokens":2.5e400}})",
      R"({"usage":{"prompt_tokens":1e999}})",
      R"({"usage":null})",
      R"({"usage":[1,2]})",
      R"({"type":"message_start","message":{"usage":{"input_tokens":10,"cache_read_input_tokens":4,"cache_creation_input_tokens":2}}})",
      R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"},"usage":{"output_tokens":9}})",
      R"({"type":"content_block_start","index":3,"content_block":{"type":"tool_use","id":"t","name":"run"}})",
      R"({"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta","partial_json":"{\"a\":"}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"hmm"}})",
      R"({"type":"ping"})",
      R"({"type":5,"index":"3"})",
      // Not objects, and text that is not JSON.
      R"("just a string")", "42", "-0", "true", "null", "[1,2,3]", "[]", "{}",
      "{", "}", "[", R"({"a":})", R"({"a" 1})", R"({"a":1,})", "[1,]", "01", "1.", ".5", "-", "+1", "tru",
      R"({"a":1} x)", R"({"a":1}{"b":2})", R"({'a':1})", R"({"a":"tab	inside"})", "NaN", "Infinity",
      R"({"a":[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]})",
  };
  for (const char* text : cases) expect_agrees(text);

  // A NUL outside a string ends the parser's input; the direct reading defers.
  expect_agrees(std::string(R"({"choices":[{"delta":{"content":"a"}}]})") + std::string(1, '\0') + "trailing");
  // Deeper than any real event: handed back, never a crash.
  expect_agrees(std::string(5000, '[') + std::string(5000, ']'));
}

TEST(StreamEvent, DamagedRecordedEventsNeverDisagreeWithTheParser) {
  // Recorded events with bytes dropped, doubled or replaced by JSON's own
  // characters: whatever the direct reading accepts, the parser reads the same.
  const auto payloads = recorded_payloads();
  const std::string specials = "{}[]\":,\\/-+.0123456789eEtrufalsn u \t";
  std::mt19937 rng(20261213);
  for (const std::string& p : payloads) {
    for (int round = 0; round < 60; ++round) {
      std::string text = p;
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = rng() % text.size();
        switch (rng() % 3) {
          case 0: text.erase(at, 1); break;
          case 1: text.insert(at, 1, text[at]); break;
          default: text[at] = specials[rng() % specials.size()]; break;
        }
      }
      if (!utf8::is_valid(text)) continue;
      expect_agrees(text);
    }
  }
}

TEST(StreamEvent, ReaderResultsThroughBothPaths) {
  // Whole streams through the reader: escapes decoded, a repeated key resolved
  // by the parser, a malformed line dropped without losing the next one, and
  // an unknown event type ignored.
  StreamAccumulator acc;
  std::vector<std::string> texts;
  const StreamObserver observer = [&](const StreamDelta& d) {
    if (d.kind == StreamDelta::Kind::Text) texts.emplace_back(d.text);
  };
  SseReader reader(ProviderKind::OpenAi, acc, observer);
  reader.feed(
      "data: {\"choices\":[{\"delta\":{\"content\":\"\\u00e9\\ud83d\\ude00\\n\"}}]}\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"x\",\"content\":\"y\"}}]}\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"lost\"}}\n"
      "data: {\"type\":\"something_new\",\"choices\":[{\"delta\":{\"content\":\"z\"},\"finish_reason\":\"stop\"}]}\n"
      "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":12,\"completion_tokens\":3,"
      "\"prompt_tokens_details\":{\"cached_tokens\":5}}}\n");
  reader.finish();
  EXPECT_EQ(acc.text, "\u00e9\U0001F600\nyz");
  EXPECT_EQ(texts, (std::vector<std::string>{"\u00e9\U0001F600\n", "y", "z"}));
  EXPECT_EQ(acc.stop_reason, "stop");
  EXPECT_EQ(acc.usage.input, 7u);
  EXPECT_EQ(acc.usage.cache_read, 5u);
  EXPECT_EQ(acc.usage.output, 3u);

  StreamAccumulator anthropic;
  const StreamObserver none;  // the reader keeps a reference: it must outlive the reader
  SseReader a(ProviderKind::Anthropic, anthropic, none);
  a.feed(
      "event: content_block_start\n"
      "data: {\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"tool_use\",\"id\":\"t1\","
      "\"name\":\"write_file\",\"input\":{}}}\n"
      "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\","
      "\"partial_json\":\"{\\\"path\\\": \\\"a\\\\\\\\b.txt\\\"\"}}\n"
      "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\","
      "\"partial_json\":\"}\"}}\n"
      "data: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded \\u2014 later\"}}\n");
  a.finish();
  ASSERT_EQ(anthropic.partial_calls.count(1), 1u);
  EXPECT_EQ(anthropic.partial_calls[1].name, "write_file");
  EXPECT_EQ(anthropic.partial_calls[1].arguments, "{\"path\": \"a\\\\b.txt\"}");
  ASSERT_TRUE(a.error_event().has_value());
  EXPECT_EQ(*a.error_event(), "Overloaded \u2014 later");
}
