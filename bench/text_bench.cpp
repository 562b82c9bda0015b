// Throughput of the text helpers that every tool result passes through.
#include <benchmark/benchmark.h>

#include <string>

#include "base/utf8.hpp"
#include "process/command_runner.hpp"
#include "protocol/output_cap.hpp"

namespace {

// Appends whole 24-byte lines, so no multi-byte character is cut and the result may run past
// `bytes`: 65,536 gives 2,731 lines, or 65,544 bytes. Throughput is therefore worked out from
// text.size(), not from the argument.
std::string mixed_text(std::size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += "build ok \xC3\xA9t\xC3\xA9 \xE2\x9C\x93 line\n";
  return s;
}

void BM_DecodeLossyValid(benchmark::State& state) {
  const std::string text = mixed_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(orvek::utf8::decode_lossy(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeLossyValid)->Arg(1 << 16)->Arg(1 << 20);

void BM_DecodeLossyBroken(benchmark::State& state) {
  std::string text = mixed_text(static_cast<std::size_t>(state.range(0)));
  // 0xFF never occurs in valid UTF-8. As 97 is 4 * 24 + 1, each hit lands one byte further along
  // the line than the last, so ASCII bytes, lead bytes and continuation bytes are all broken in
  // turn.
  for (std::size_t i = 0; i < text.size(); i += 97) text[i] = '\xFF';
  for (auto _ : state) benchmark::DoNotOptimize(orvek::utf8::decode_lossy(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeLossyBroken)->Arg(1 << 16)->Arg(1 << 20);

// Both calls run on the same text, so the time shown is their sum.
void BM_ToolOutputCap(benchmark::State& state) {
  const std::string text = mixed_text(1 << 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvek::protocol::truncate_tool_output(text));
    benchmark::DoNotOptimize(orvek::process::stream_tail(text));
  }
}
BENCHMARK(BM_ToolOutputCap);

}  // namespace
