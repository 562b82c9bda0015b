#include "platform/heap.hpp"

#include <malloc.h>

namespace orvek::platform {

void prefer_large_heap_steps() {
  constexpr int kStep = 64 << 20;
  (void)::mallopt(M_TOP_PAD, kStep);
  (void)::mallopt(M_TRIM_THRESHOLD, 4 * kStep);
}

}  // namespace orvek::platform
