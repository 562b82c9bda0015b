/*
 * Exercises the memory arena behind tree-sitter parses, first through its allocate, reallocate and
 * release calls and then through whole outlines. Blocks carry a byte pattern that is checked after
 * growth and reuse, so a badly moved or overlapping block shows up as a wrong byte. Two counters
 * tell the rest: live_blocks must be back at zero once blocks are released or a parse is over, and
 * held_bytes must not rise when a thread parses the same text again.
 */
#include "intel/parse_arena.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "intel/treesitter.hpp"
#include "symbol_format.hpp"

namespace orvek::intel {
namespace {

namespace arena = parse_arena_detail;

// The pattern depends only on seed and position (wrapping at 256), so refilling a grown block with
// the same seed leaves its old bytes unchanged.
void fill(void* block, std::size_t size, unsigned char seed) {
  auto* bytes = static_cast<unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i);
}

bool holds(const void* block, std::size_t size, unsigned char seed) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != static_cast<unsigned char>(seed + i)) return false;
  }
  return true;
}

TEST(ParseArena, BlocksKeepTheirContentsThroughGrowthAndReuse) {
  ParseArenaScope scope;
  // Sizes around every kind of boundary: inside a class, across classes,
  // into the largest class and past it onto the C heap.
  const std::size_t steps[] = {0, 1, 16, 17, 250, 256, 257, 4000, 65536, 65537, 300000};
  void* block = arena::allocate(1);
  fill(block, 1, 7);
  std::size_t size = 1;
  for (std::size_t next : steps) {
    // Steps 0 and 1 are skipped: the block starts at one byte, and only growth is tested here.
    if (next <= size) continue;
    block = arena::reallocate(block, next);
    ASSERT_TRUE(holds(block, size, 7)) << "growing to " << next;
    fill(block, next, 7);
    size = next;
  }
  arena::release(block);

  // Many live blocks of mixed sizes stay apart from one another.
  std::vector<std::pair<void*, std::size_t>> live;
  for (std::size_t i = 0; i < 2000; ++i) {
    // Sizes run from 1 to 700. 37 shares no factor with 700, so any 700 blocks in a row differ in
    // size (i = 0 gives 1, i = 1 gives 38).
    std::size_t bytes = (i * 37) % 700 + 1;
    void* b = arena::allocate(bytes);
    fill(b, bytes, static_cast<unsigned char>(i));
    live.emplace_back(b, bytes);
    if (i % 3 == 0) {  // free some early so their space is reused
      // For i = 0, 3, 6, 9 the index i / 2 is 0, 1, 3, 4, with no repeats, so no block is released
      // twice. The null tells the loop below to pass it over.
      arena::release(live[i / 2].first);
      live[i / 2].first = nullptr;
    }
  }
  for (std::size_t i = 0; i < live.size(); ++i) {
    if (live[i].first) {
      EXPECT_TRUE(holds(live[i].first, live[i].second, static_cast<unsigned char>(i))) << i;
      arena::release(live[i].first);
    }
  }
  EXPECT_EQ(arena::live_blocks(), 0u);

  auto* zeroed = static_cast<unsigned char*>(arena::allocate_zeroed(40, 3));
  for (int i = 0; i < 120; ++i) ASSERT_EQ(zeroed[i], 0) << i;
  arena::release(zeroed);
  arena::release(nullptr);
  EXPECT_EQ(arena::live_blocks(), 0u);
}

TEST(ParseArena, OutsideAScopeBlocksComeFromTheHeap) {
  // A baseline rather than zero, so memory this thread already holds does not matter.
  const std::size_t held = arena::held_bytes();
  void* block = arena::allocate(64);
  fill(block, 64, 3);
  block = arena::reallocate(block, 5000);
  EXPECT_TRUE(holds(block, 64, 3));
  arena::release(block);
  EXPECT_EQ(arena::live_blocks(), 0u);
  EXPECT_EQ(arena::held_bytes(), held);
}

// A thread's arena is reused from parse to parse instead of growing.
TEST(ParseArena, RepeatedParsesDoNotGrowTheArena) {
  std::string source;
  for (int i = 0; i < 400; ++i) {
    source += "fn f" + std::to_string(i) + "(x: u32) -> u32 { let y = x * " + std::to_string(i) + "; y + 1 }\n";
  }
  auto first = tree_sitter_outline(source, Grammar::Rust);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 400u);
  // Measured after the first parse, which may still have to claim memory; the twenty that follow
  // must fit in it.
  const std::size_t held = arena::held_bytes();
  EXPECT_GT(held, 0u);
  for (int i = 0; i < 20; ++i) {
    auto again = tree_sitter_outline(source, Grammar::Rust);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(test::describe(*again), test::describe(*first));
  }
  EXPECT_EQ(arena::held_bytes(), held);
  EXPECT_EQ(arena::live_blocks(), 0u);
}

TEST(ParseArena, ThreadsParsingAtOnceGetTheSameOutlines) {
  const std::pair<Grammar, std::string> sources[] = {
      {Grammar::Rust, "pub struct A;\nimpl A {\n    pub fn run(&self) {}\n}\n"},
      {Grammar::Python, "class A:\n    def run(self):\n        return [x for x in range(3)]\n"},
      {Grammar::TypeScript, "export interface A { run(): void }\nexport function go(a: A) { a.run(); }\n"},
      {Grammar::JavaScript, "export const go = () => 1;\nclass B { m() {} }\n"},
  };
  std::vector<std::vector<std::string>> expected;
  for (const auto& [grammar, text] : sources) expected.push_back(test::describe(*tree_sitter_outline(text, grammar)));

  std::atomic<int> wrong{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 8; ++t) {
    pool.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        // Threads t and t + 1 use different grammars in the same round, and over 200 rounds each
        // thread parses each of the four sources 50 times.
        std::size_t which = static_cast<std::size_t>(t + round) % std::size(sources);
        auto got = tree_sitter_outline(sources[which].second, sources[which].first);
        if (!got || test::describe(*got) != expected[which]) ++wrong;
      }
      // Checked inside the worker while others may still be parsing, so it holds only if the count
      // covers the calling thread alone.
      if (arena::live_blocks() != 0) ++wrong;
    });
  }
  for (auto& t : pool) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace orvek::intel
