#pragma once
// Memory for the syntax-tree parser. A parse makes and drops hundreds of
// thousands of small nodes; through the C library's allocator that cost a
// quarter of an outline's time (locking, heap growth and trimming, page
// faults). Each thread instead keeps its own size-class lists in chunks it
// reuses from file to file.
#include <cstddef>

namespace orvek::intel {

// Routes the parser runtime's allocations here; idempotent, and must run
// before the runtime allocates anything.
void install_parse_arena();

// While one lives on a thread, that thread's parser allocations come from its
// arena; when the outermost one ends with nothing left allocated, the arena
// starts over (keeping a bounded amount of memory for the next parse).
class ParseArenaScope {
 public:
  ParseArenaScope();
  ~ParseArenaScope();
  ParseArenaScope(const ParseArenaScope&) = delete;
  ParseArenaScope& operator=(const ParseArenaScope&) = delete;
};

namespace parse_arena_detail {
// Exposed for tests: the allocator functions the runtime is given.
void* allocate(std::size_t size);
void* allocate_zeroed(std::size_t count, std::size_t size);
void* reallocate(void* block, std::size_t size);
void release(void* block);
// Blocks handed out and not yet released on this thread's arena.
std::size_t live_blocks();
// Bytes of chunks this thread's arena holds.
std::size_t held_bytes();
}  // namespace parse_arena_detail

}  // namespace orvek::intel
