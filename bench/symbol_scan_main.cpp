// orvek_symbol_scan FOLDER [THREADS]: outlines every source file under FOLDER
// (walk included) and prints the file and symbol counts and the wall time.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "symbol_scan.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orvek_symbol_scan FOLDER [THREADS]\n");
    return 2;
  }
  unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : std::thread::hardware_concurrency();
  auto start = std::chrono::steady_clock::now();
  auto files = orvek::bench::source_files(argv[1]);
  auto totals = orvek::bench::outline_all(files, threads);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("files %zu failed %zu symbols %zu threads %u seconds %.3f\n", totals.files, totals.failed,
              totals.symbols, threads, secs);
  return 0;
}
