// A long streamed reply end to end inside the agent: the stream reader, the
// accumulator, the live previews and the finished reply. Each must stay
// linear in the reply: the same reply at a tenth of the size is measured
// beside it. Target: 10 MB at most 12x what 1 MB costs, for each case
// (bench/targets.py).
#include <benchmark/benchmark.h>

#include <string>

#include "agent/stream_preview.hpp"
#include "base/json.hpp"
#include "provider/sse_reader.hpp"
#include "provider/stream.hpp"

namespace {

using namespace orvek;
using namespace orvek::provider;

constexpr std::size_t kMegabyte = 1000 * 1000;
constexpr std::size_t kPieceBytes = 24;  // what a fast model sends per event

std::string piece_text(std::size_t n) {
  std::string piece = "word" + std::to_string(n) + " ";
  piece.resize(kPieceBytes, 'x');
  if (n % 40 == 0) piece.back() = '\n';
  return piece;
}

// An OpenAI-format stream whose text (or write_file contents) is about
// `reply_bytes`.
std::string openai_stream(bool as_tool_call, std::size_t reply_bytes) {
  std::string out;
  out.reserve(reply_bytes * 5);
  if (as_tool_call) {
    out += R"(data: {"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"c1","type":"function",)"
           R"("function":{"name":"write_file","arguments":"{\"path\":\"big.txt\",\"contents\":\""}}]}}]})"
           "\n\n";
  }
  for (std::size_t n = 0, size = 0; size < reply_bytes; ++n) {
    std::string piece = piece_text(n);
    size += piece.size();
    JsonValue delta = JsonValue::object();
    if (as_tool_call) {
      // Inside the JSON arguments the piece is itself a JSON string's text.
      std::string escaped = JsonValue(piece).dump();
      delta["tool_calls"] = JsonValue::array({{{"index", 0}, {"function", {{"arguments", escaped.substr(1, escaped.size() - 2)}}}}});
    } else {
      delta["content"] = piece;
    }
    out += "data: " + JsonValue{{"choices", JsonValue::array({{{"index", 0}, {"delta", delta}}})}}.dump() + "\n\n";
  }
  if (as_tool_call) {
    out += R"(data: {"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"}"}}]}}]})"
           "\n\n";
  }
  out += R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"
         "\n\ndata: [DONE]\n\n";
  return out;
}

void run_reply(benchmark::State& state, bool as_tool_call) {
  const std::string stream = openai_stream(as_tool_call, static_cast<std::size_t>(state.range(0)) * kMegabyte);
  std::size_t shown = 0;
  for (auto _ : state) {
    agent::PreviewState preview;
    // The front ends copy each preview they are handed.
    const agent::PreviewEvents events{[&shown](const std::string& tail) { shown += std::string(tail).size(); },
                                      [&shown](const std::string& path, const std::string& contents) {
                                        shown += std::string(path).size() + std::string(contents).size();
                                      }};
    const StreamObserver observer = agent::stream_preview_observer(preview, events);
    StreamAccumulator acc;
    SseReader reader(ProviderKind::OpenAi, acc, observer);
    for (std::size_t at = 0; at < stream.size(); at += 8192) reader.feed(std::string_view(stream).substr(at, 8192));
    reader.finish();
    if (!reader.finished()) state.SkipWithError("the stream did not finish");
    ModelReply reply = finish_tool_calls(std::move(acc));
    benchmark::DoNotOptimize(reply);
  }
  benchmark::DoNotOptimize(shown);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void BM_TextReply(benchmark::State& state) { run_reply(state, false); }
void BM_WriteFileCall(benchmark::State& state) { run_reply(state, true); }
// The argument is the reply's size in MB.
BENCHMARK(BM_TextReply)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteFileCall)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
