// Throughput of the stream reader and accumulator on recorded provider
// streams: the agent must never be the bottleneck of a fast local model.
// Each stream is also cut into its events with nothing parsed (BM_Floor…),
// the floor under any reader. Target: the reader within 30x of that floor
// (bench/targets.py).
#include <benchmark/benchmark.h>

#include <string>

#include "base/fs.hpp"
#include "stream_floor.hpp"
#include "provider/sse_reader.hpp"
#include "provider/stream.hpp"

namespace {

using namespace orvek;
using namespace orvek::provider;

std::string recorded(const char* name) {
  auto text = fs::read_file(std::string(ORVEK_SOURCE_DIR) + "/tests/fixtures/streams/" + name);
  return text.ok() ? text.value() : std::string();
}

void run_stream(benchmark::State& state, const char* name, ProviderKind kind) {
  const std::string stream = recorded(name);
  if (stream.empty()) {
    state.SkipWithError("recorded stream missing");
    return;
  }
  std::size_t seen = 0;
  const StreamObserver observer = [&seen](const StreamDelta& d) { seen += d.text.size() + d.arguments.size(); };
  for (auto _ : state) {
    StreamAccumulator acc;
    SseReader reader(kind, acc, observer);
    // curl hands the output over in pipe-sized chunks.
    for (std::size_t at = 0; at < stream.size(); at += 8192) reader.feed(std::string_view(stream).substr(at, 8192));
    reader.finish();
    benchmark::DoNotOptimize(finish_tool_calls(std::move(acc)));
  }
  benchmark::DoNotOptimize(seen);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void BM_OpenAiText(benchmark::State& state) { run_stream(state, "openai-text.sse", ProviderKind::OpenAi); }
void BM_OpenAiToolCall(benchmark::State& state) { run_stream(state, "openai-tool-call.sse", ProviderKind::OpenAi); }
void BM_AnthropicToolCall(benchmark::State& state) {
  run_stream(state, "anthropic-cut-at-max-tokens.sse", ProviderKind::Anthropic);
}
BENCHMARK(BM_OpenAiText);
BENCHMARK(BM_OpenAiToolCall);
BENCHMARK(BM_AnthropicToolCall);

void run_floor(benchmark::State& state, const char* name) {
  const std::string stream = recorded(name);
  if (stream.empty()) {
    state.SkipWithError("recorded stream missing");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(bench::split_stream_events(stream));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void BM_FloorOpenAiText(benchmark::State& state) { run_floor(state, "openai-text.sse"); }
void BM_FloorOpenAiToolCall(benchmark::State& state) { run_floor(state, "openai-tool-call.sse"); }
void BM_FloorAnthropicToolCall(benchmark::State& state) { run_floor(state, "anthropic-cut-at-max-tokens.sse"); }
BENCHMARK(BM_FloorOpenAiText);
BENCHMARK(BM_FloorOpenAiToolCall);
BENCHMARK(BM_FloorAnthropicToolCall);

}  // namespace
