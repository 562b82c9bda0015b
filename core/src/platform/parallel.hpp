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

// Calls `job(state, i)` once for every i in [0, count), on up to one thread
// per usable core (the calling thread is one of them) and at most
// `max_threads` when that is not 0, and returns when all are done. Each thread
// makes its own `state` with `make_state()` first and hands it to every job it
// runs, for buffers kept from one job to the next. Jobs are handed out one at
// a time, so a few large ones do not hold up the rest. `job` must not throw
// and must be safe to call concurrently.
template <class MakeState, class Job>
void for_each_index_with(std::size_t count, MakeState&& make_state, Job&& job, std::size_t max_threads = 0) {
  if (count == 0) return;
  std::size_t threads = std::min(usable_cores(), count);
  if (max_threads > 0) threads = std::min(threads, max_threads);
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    auto state = make_state();
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      job(state, i);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& th : pool) th.join();
}

// The same without a state: calls `job(i)`.
template <class Job>
void for_each_index(std::size_t count, Job&& job, std::size_t max_threads = 0) {
  for_each_index_with(
      count, [] { return 0; }, [&job](int, std::size_t i) { job(i); }, max_threads);
}

}  // namespace orvek::platform
