#pragma once
// What the desktop's benchmark programs share: the toolkit up on the
// offscreen platform (no display needed) around a run of the benchmarks.
#include <QApplication>
#include <benchmark/benchmark.h>

namespace orvek::bench {

// Runs the program's benchmarks, then `verdict`, whose answer is the exit code.
template <class Verdict>
int run_desktop_benchmarks(int argc, char** argv, Verdict verdict) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return verdict();
}

}  // namespace orvek::bench
