// A long streamed reply end to end inside the agent: the stream reader, the
// accumulator, the live previews and the finished reply. Each must stay
// linear in the reply: the same reply at a tenth of the size is measured
// beside it, the two sizes taking turns run by run, and each pair's ratio
// kept. Target: the median of those ratios, 10 MB against 1 MB, at most 12x
// for each case (bench/targets.py).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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

// One whole reply read from `stream`, as the agent reads it.
void read_reply(benchmark::State& state, const std::string& stream, std::size_t& shown) {
  agent::PreviewState preview;
  // The front ends copy each preview they are handed; the desktop keeps the
  // file's text shown so far and goes on from where each preview says.
  std::string file_shown;
  const agent::PreviewEvents events{
      [&shown](const std::string& tail) { shown += std::string(tail).size(); },
      [&shown, &file_shown](const std::string& path, std::string_view contents, std::size_t offset) {
        const std::string copy(contents);
        file_shown.resize(std::min(offset, file_shown.size()));
        file_shown.append(copy);
        shown += path.size() + copy.size();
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

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// Each iteration reads the reply at 1 MB and at 10 MB, the smaller first on
// every other one, each timed on its own: a busy spell on a shared machine
// then weighs on both sizes of a pair alike, and the median of the pairs'
// ratios is what is judged. The medians of each size are shown beside it.
void run_pairs(benchmark::State& state, bool as_tool_call) {
  constexpr std::size_t kSmall = 1, kLarge = 10;
  const std::string small = openai_stream(as_tool_call, kSmall * kMegabyte);
  const std::string large = openai_stream(as_tool_call, kLarge * kMegabyte);
  std::vector<double> small_ms, large_ms, ratios, small_faults, large_faults;
  std::size_t shown = 0;
  // Page faults are counted beside the time: fresh memory for each large
  // copy is where a reply stops being linear.
  auto faults = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
  };
  auto timed = [&](const std::string& stream, std::vector<double>& ms, std::vector<double>& faulted) {
    const double faults_before = faults();
    const auto start = std::chrono::steady_clock::now();
    read_reply(state, stream, shown);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    faulted.push_back(faults() - faults_before);
  };
  for (auto _ : state) {
    if (small_ms.size() % 2 == 0) {
      timed(small, small_ms, small_faults);
      timed(large, large_ms, large_faults);
    } else {
      timed(large, large_ms, large_faults);
      timed(small, small_ms, small_faults);
    }
    ratios.push_back(large_ms.back() / small_ms.back());
  }
  benchmark::DoNotOptimize(shown);
  state.counters["small_ms"] = median(small_ms);
  state.counters["large_ms"] = median(large_ms);
  state.counters["pair_ratio"] = median(ratios);
  state.counters["small_faults"] = median(small_faults);
  state.counters["large_faults"] = median(large_faults);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (small.size() + large.size())));
}

void BM_TextReplyPairs(benchmark::State& state) { run_pairs(state, false); }
void BM_WriteFileCallPairs(benchmark::State& state) { run_pairs(state, true); }
// Nine pairs of 1 MB and 10 MB.
BENCHMARK(BM_TextReplyPairs)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_WriteFileCallPairs)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
