// `context --prompt` and `symbols <folder>` read the files their walk found
// while a folder of the project is swapped for a link to a folder outside
// and back: each file is read beneath the root with no link followed, so
// what lies outside is never printed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "command_test_support.hpp"
#include "support/eventually.hpp"
#include "support/folder_swap.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console {
namespace {

namespace stdfs = std::filesystem;
using testing::run;

TEST(SwappedFolderReads, NoCommandPrintsWhatLiesBehindTheLink) {
  struct Case {
    const char* what;
    std::function<std::vector<std::string>(const stdfs::path& root)> args;
    std::string inside;   // printed when the real file was read
    std::string outside;  // printed only when the read went through the link
  } cases[] = {
      {"context --prompt",
       [](const stdfs::path& root) {
         return std::vector<std::string>{"context", root.string(), "--query", "guarded", "--prompt"};
       },
       "INSIDE-TEXT-1717", "OUTSIDE-SECRET-4242"},
      {"symbols of the folder",
       [](const stdfs::path& root) { return std::vector<std::string>{"symbols", root.string()}; },
       "guarded_inside_fn", "outside_secret_fn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir root, outside;
    root.write("aaa-target/guarded.rs", "// INSIDE-TEXT-1717\npub fn guarded_inside_fn() {}\n");
    outside.write("guarded.rs", "// OUTSIDE-SECRET-4242\npub fn outside_secret_fn() {}\n");
    // Indexed once unswapped, so that each run below finds the file.
    const auto first = run(c.args(root.path()));
    ASSERT_EQ(first.code, 0) << first.err;
    ASSERT_NE(first.out.find(c.inside), std::string::npos) << first.out;

    test::FolderSwap swap(root.path(), "aaa-target", outside.path());
    const long swaps_before = swap.swaps();
    int read_inside = 0, read_outside = 0, runs = 0;
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    // At least 150 runs, more while none has read the real file yet (a slow machine).
    while (runs < 150 || (read_inside == 0 && std::chrono::steady_clock::now() < deadline)) {
      const auto r = run(c.args(root.path()));
      ++runs;
      if (r.out.find(c.inside) != std::string::npos) ++read_inside;
      if ((r.out + r.err).find(c.outside) != std::string::npos) ++read_outside;
    }
    const long swaps = swap.swaps() - swaps_before;
    EXPECT_GT(swaps, 0) << "the folder was never swapped while the commands ran, so nothing was tested";
    EXPECT_GT(read_inside, 0) << "no run read the file at all, so nothing was tested";
    EXPECT_EQ(read_outside, 0) << "of " << runs << " runs";
  }
}

}  // namespace
}  // namespace orvek::console
