#pragma once
// Spreads independent jobs over the processors this process may run on.
// Callers keep results by job index, so what they print keeps its order
// whatever order the jobs finish in.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace orvek::platform {

// The processors this process is allowed to run on (its affinity, so a
// process pinned to two cores counts two), at least 1.
std::size_t usable_cores();

// Calls `job(i)` once for every i in [0, count), on up to one thread per
// usable core (the calling thread is one of them), and returns when all are
// done. Jobs are handed out one at a time, so a few large ones do not hold up
// the rest. `job` must not throw and must be safe to call concurrently.
template <class Job>
void for_each_index(std::size_t count, Job&& job) {
  if (count == 0) return;
  const std::size_t threads = std::min(usable_cores(), count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) job(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      job(i);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& th : pool) th.join();
}

}  // namespace orvek::platform
