/*
 * The walk gathers the paths that have an extractor and orders them by size; a pool of threads
 * then takes them one at a time through a shared atomic index and adds up the results. The threads
 * read the list without a lock, so it must be complete before they start and stay unchanged until
 * they are joined.
 */
#pragma once
// Outlines every source file under a folder on all cores, for the symbols
// benchmark.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "intel/extractor_choice.hpp"

namespace orvek::bench {

struct ScanTotals {
  std::size_t files = 0;
  std::size_t failed = 0;
  std::size_t symbols = 0;
};

inline std::vector<std::filesystem::path> source_files(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  auto options = std::filesystem::directory_options::skip_permission_denied;
  // With an error code in place of exceptions, a root that cannot be opened gives an empty list,
  // and an error during the walk ends it with the files found so far.
  for (std::filesystem::recursive_directory_iterator it(root, options, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) && intel::extractor_for_path(it->path())) files.push_back(it->path());
  }
  // Largest first, so no thread is left with one big file at the end.
  std::vector<std::pair<std::uintmax_t, std::filesystem::path>> sized;
  for (auto& f : files) {
    std::error_code size_ec;
    auto size = std::filesystem::file_size(f, size_ec);
    // On failure file_size returns the largest uintmax_t, which would sort the file first; 0 puts
    // it last, and it is still outlined.
    sized.emplace_back(size_ec ? 0 : size, std::move(f));
  }
  std::sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  files.clear();
  for (auto& [size, f] : sized) files.push_back(std::move(f));
  return files;
}

inline ScanTotals outline_all(const std::vector<std::filesystem::path>& files, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> failed{0};
  std::atomic<std::size_t> symbols{0};
  auto worker = [&] {
    // Each fetch of `next` hands out an index once: with 3 files and 2 threads, 0, 1 and 2 are
    // shared out and each thread stops at its first index of 3 or more.
    for (std::size_t i = next++; i < files.size(); i = next++) {
      auto result = intel::file_symbols(files[i]);
      if (auto* outlined = std::get_if<intel::FileSymbolsOutlined>(&result)) {
        symbols += outlined->symbols.size();
      } else {
        ++failed;
      }
    }
  };
  std::vector<std::thread> pool;
  // hardware_concurrency() may return 0, so at least one worker is started.
  for (unsigned t = 0; t < std::max(1u, threads); ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  return {files.size(), failed.load(), symbols.load()};
}

}  // namespace orvek::bench
