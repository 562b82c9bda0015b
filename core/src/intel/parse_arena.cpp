#include "intel/parse_arena.hpp"

#include <tree_sitter/api.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace orvek::intel {
namespace {

// Every block starts with one of these, so release and reallocate know where
// a block came from without searching. 16 bytes keeps blocks 16-aligned.
struct Header {
  std::uint32_t size_class;
  std::uint32_t reserved;
  std::uint64_t size;  // capacity for arena blocks, requested size for heap blocks
};
static_assert(sizeof(Header) == 16);

constexpr std::uint32_t kHeapClass = std::numeric_limits<std::uint32_t>::max();
// 16-byte steps up to 256 bytes (where nearly all parser nodes fall), then
// powers of two up to 64 KiB; anything larger goes to the C heap.
constexpr std::size_t kStepClasses = 16;
constexpr std::size_t kStepBytes = 16;
constexpr std::size_t kLargestClassBytes = 64 * 1024;
constexpr std::size_t kClassCount = kStepClasses + 8;  // 512 .. 64 KiB
constexpr std::size_t kFirstChunkBytes = 256 * 1024;
constexpr std::size_t kLargestChunkBytes = 8 * 1024 * 1024;
// What a thread keeps between parses; most source files need far less.
constexpr std::size_t kKeptBytes = 32 * 1024 * 1024;

std::size_t class_bytes(std::size_t size_class) {
  if (size_class < kStepClasses) return (size_class + 1) * kStepBytes;
  return std::size_t{512} << (size_class - kStepClasses);
}

std::size_t class_of(std::size_t size) {
  if (size <= kStepClasses * kStepBytes) return size == 0 ? 0 : (size - 1) / kStepBytes;
  std::size_t size_class = kStepClasses;
  while (class_bytes(size_class) < size) ++size_class;
  return size_class;
}

[[noreturn]] void out_of_memory() {
  // The parser runtime cannot recover from a failed allocation either; its own
  // default allocator stops the process the same way.
  std::abort();
}

Header* header_of(void* block) { return static_cast<Header*>(block) - 1; }

void* heap_allocate(std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - sizeof(Header)) out_of_memory();
  auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
  if (!header) out_of_memory();
  header->size_class = kHeapClass;
  header->reserved = 0;
  header->size = size;
  return header + 1;
}

struct FreeBlock {
  FreeBlock* next;
};

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (auto& chunk : chunks_) std::free(chunk.base);
  }

  bool active() const { return depth_ > 0; }
  std::size_t live() const { return live_; }
  std::size_t held() const {
    std::size_t total = 0;
    for (const auto& chunk : chunks_) total += chunk.size;
    return total;
  }

  void enter() { ++depth_; }

  void leave() {
    if (--depth_ > 0 || live_ > 0) return;
    // Everything is back: start over from the first chunk. Chunks stay for the
    // next parse (fresh pages cost a fault each), up to a bound.
    std::size_t kept_bytes = 0;
    std::size_t keep = 0;
    while (keep < chunks_.size() && kept_bytes + chunks_[keep].size <= kKeptBytes) {
      kept_bytes += chunks_[keep].size;
      ++keep;
    }
    for (std::size_t i = keep; i < chunks_.size(); ++i) std::free(chunks_[i].base);
    chunks_.resize(keep);
    for (const auto& chunk : chunks_) ASAN_POISON_MEMORY_REGION(chunk.base, chunk.size);
    current_ = 0;
    cursor_ = chunks_.empty() ? nullptr : chunks_[0].base;
    end_ = chunks_.empty() ? nullptr : chunks_[0].base + chunks_[0].size;
    for (auto& list : free_lists_) list = nullptr;
  }

  void* allocate(std::size_t size) {
    const std::size_t size_class = class_of(size);
    const std::size_t bytes = class_bytes(size_class);
    Header* header;
    if (FreeBlock* block = free_lists_[size_class]) {
      ASAN_UNPOISON_MEMORY_REGION(block, sizeof(FreeBlock));
      free_lists_[size_class] = block->next;
      header = reinterpret_cast<Header*>(block) - 1;
      ASAN_UNPOISON_MEMORY_REGION(header, sizeof(Header) + bytes);
    } else {
      header = reinterpret_cast<Header*>(carve(sizeof(Header) + bytes));
      ASAN_UNPOISON_MEMORY_REGION(header, sizeof(Header) + bytes);
      header->size_class = static_cast<std::uint32_t>(size_class);
      header->reserved = 0;
      header->size = bytes;
    }
    ++live_;
    return header + 1;
  }

  void release(Header* header) {
    auto* block = reinterpret_cast<FreeBlock*>(header + 1);
    block->next = free_lists_[header->size_class];
    free_lists_[header->size_class] = block;
    --live_;
    // The header stays readable only to this allocator's own bookkeeping.
    ASAN_POISON_MEMORY_REGION(header, sizeof(Header) + header->size);
  }

 private:
  struct Chunk {
    char* base;
    std::size_t size;
  };

  char* carve(std::size_t bytes) {
    while (static_cast<std::size_t>(end_ - cursor_) < bytes) {
      if (!chunks_.empty() && current_ + 1 < chunks_.size()) {
        ++current_;
      } else {
        std::size_t size = chunks_.empty() ? kFirstChunkBytes
                                           : std::min(chunks_.back().size * 2, kLargestChunkBytes);
        if (size < bytes) size = bytes;
        auto* base = static_cast<char*>(std::malloc(size));
        if (!base) out_of_memory();
        ASAN_POISON_MEMORY_REGION(base, size);
        chunks_.push_back({base, size});
        current_ = chunks_.size() - 1;
      }
      cursor_ = chunks_[current_].base;
      end_ = cursor_ + chunks_[current_].size;
    }
    char* out = cursor_;
    cursor_ += bytes;
    return out;
  }

  std::vector<Chunk> chunks_;
  std::size_t current_ = 0;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  FreeBlock* free_lists_[kClassCount] = {};
  std::size_t live_ = 0;
  int depth_ = 0;
};

Arena& thread_arena() {
  thread_local Arena arena;
  return arena;
}

}  // namespace

namespace parse_arena_detail {

void* allocate(std::size_t size) {
  Arena& arena = thread_arena();
  if (!arena.active() || size > kLargestClassBytes) return heap_allocate(size);
  return arena.allocate(size);
}

void* allocate_zeroed(std::size_t count, std::size_t size) {
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) out_of_memory();
  void* block = allocate(count * size);
  std::memset(block, 0, count * size);
  return block;
}

void release(void* block) {
  if (!block) return;
  Header* header = header_of(block);
  if (header->size_class == kHeapClass) {
    std::free(header);
    return;
  }
  Arena& arena = thread_arena();
  // A parser's blocks never leave the thread that parsed; should one be
  // released elsewhere it is dropped rather than mixed into a foreign arena.
  if (arena.active()) arena.release(header);
}

void* reallocate(void* block, std::size_t size) {
  if (!block) return allocate(size);
  Header* header = header_of(block);
  if (header->size_class == kHeapClass) {
    if (size > std::numeric_limits<std::size_t>::max() - sizeof(Header)) out_of_memory();
    auto* grown = static_cast<Header*>(std::realloc(header, sizeof(Header) + size));
    if (!grown) out_of_memory();
    grown->size = size;
    return grown + 1;
  }
  if (size <= header->size) return block;
  void* moved = allocate(size);
  std::memcpy(moved, block, header->size);
  release(block);
  return moved;
}

std::size_t live_blocks() { return thread_arena().live(); }
std::size_t held_bytes() { return thread_arena().held(); }

}  // namespace parse_arena_detail

void install_parse_arena() {
  static std::once_flag once;
  std::call_once(once, [] {
    ts_set_allocator(parse_arena_detail::allocate, parse_arena_detail::allocate_zeroed,
                     parse_arena_detail::reallocate, parse_arena_detail::release);
  });
}

ParseArenaScope::ParseArenaScope() { thread_arena().enter(); }
ParseArenaScope::~ParseArenaScope() { thread_arena().leave(); }

}  // namespace orvek::intel
