// Searches a generated 50,000-file tree for a literal text, letter case
// ignored, with the search tool and with ripgrep (`rg -i -F`), so the two
// times can be compared side by side (the tool should stay within 1.2x of rg;
// bench/compare/search.sh prints the ratio against the goal of 1.2x).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/program_search.hpp"
#include "program_like.hpp"
#include "tools/search_tool.hpp"

namespace {

namespace stdfs = std::filesystem;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;
constexpr const char* kQuery = "Needle_Marker";

// Source-like text of about 2 KB; one file in 1,000 holds the query.
std::string file_text(int n) {
  std::string text;
  for (int line = 0; line < 40; ++line) {
    text += "    let value_" + std::to_string(line) + " = compute(input, " + std::to_string(n * 31 + line) +
            ");  // step\n";
  }
  if (n % 1000 == 7) text += "    // needle_marker: the line we look for\n";
  return text;
}

struct Tree {
  stdfs::path dir;
  Tree() {
    dir = stdfs::temp_directory_path() / ("orvek-search-bench-" + std::to_string(::getpid()));
    for (int d = 0; d < kFolders; ++d) {
      const stdfs::path sub = dir / ("pkg" + std::to_string(d / 20)) / ("mod" + std::to_string(d));
      stdfs::create_directories(sub);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        std::ofstream(sub / ("file" + std::to_string(f) + ".rs")) << file_text(d * kFilesPerFolder + f);
      }
    }
  }
  ~Tree() {
    std::error_code ec;
    stdfs::remove_all(dir, ec);
  }
};

const stdfs::path& tree() {
  static const Tree t;
  return t.dir;
}

void BM_SearchTool(benchmark::State& state) {
  const stdfs::path& root = tree();
  const orvek::tools::ReadGuard guard(root, {});
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string answer = orvek::tools::search_project(root, kQuery, root, guard);
    size = answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SearchTool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ripgrep(benchmark::State& state) {
  if (!orvek::platform::program_exists("rg")) {
    state.SkipWithError("rg is not installed (Debian package ripgrep)");
    return;
  }
  const stdfs::path& root = tree();
  const std::vector<std::string> rg = {"rg", "-i", "-F", "-n", "--no-messages", kQuery, root.string()};
  for (auto _ : state) {
    // rg exits 1 when nothing matches; the tree always holds the query.
    auto listed = orvek::bench::spawned_output_bytes(rg);
    if (!listed) {
      state.SkipWithError("rg failed");
      return;
    }
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_Ripgrep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
