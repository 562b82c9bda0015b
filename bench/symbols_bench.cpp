// Symbol extraction speed: one mid-sized file per extractor, and a whole
// source tree on all cores (ORVEK_BENCH_TREE, default the Python standard library).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/fs.hpp"
#include "intel/python_extractor.hpp"
#include "intel/treesitter.hpp"
#include "symbol_scan.hpp"

namespace {

std::filesystem::path bench_tree() {
  const char* env = std::getenv("ORVEK_BENCH_TREE");
  return env ? env : "/usr/lib/python3.11";
}

// If argparse.py cannot be read, the two-line function keeps both Python benchmarks running, but
// their figures then describe a tiny input.
std::string sample_python() {
  auto text = orvek::fs::read_file(bench_tree() / "argparse.py");
  return text.ok() ? text.value() : std::string("def f():\n    pass\n");
}

// The extractor is built once, before the loop, so its construction is not in the measured time.
void BM_PythonTreeSitterOutline(benchmark::State& state) {
  std::string text = sample_python();
  orvek::intel::TreeSitterExtractor extractor(orvek::intel::kPythonLanguage, orvek::intel::Grammar::Python);
  for (auto _ : state) benchmark::DoNotOptimize(extractor.symbols(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PythonTreeSitterOutline);

// Takes the same text as the tree-sitter case, so the two bytes-per-second figures compare
// directly.
void BM_PythonKeywordScanner(benchmark::State& state) {
  std::string text = sample_python();
  orvek::intel::PythonExtractor extractor;
  for (auto _ : state) benchmark::DoNotOptimize(extractor.symbols(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PythonKeywordScanner);

// The walk runs before the loop, so only the outlining is timed, whereas orvek_symbol_scan
// includes the walk in its seconds. A `files` counter of 0 shows that the tree was missing or held
// nothing to outline.
void BM_OutlineWholeTreeAllCores(benchmark::State& state) {
  auto files = orvek::bench::source_files(bench_tree());
  unsigned threads = std::thread::hardware_concurrency();
  for (auto _ : state) benchmark::DoNotOptimize(orvek::bench::outline_all(files, threads));
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_OutlineWholeTreeAllCores)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
