#pragma once
// Spreads independent jobs over the processors this process may run on.
// Callers keep results by job index, so what they print keeps its order
// whatever order the jobs finish in.
#include <algorithm>
#include <atomic>
#include <cstddef>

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
namespace detail {

// Runs `work(arg)` on `extra` new threads and on the calling thread, and
// returns when all are done. A thread that cannot be started leaves its share
// to the others. The threads are started with nothing for them to free:
// std::thread hands each new thread a heap block that the thread frees as it
// ends, and that first free makes the C library set up a heap (an arena) for
// the thread, a fresh mapping whose first page fault costs far more than a
// short job (a whole huge page in a program that asked for them). A job that
// allocates nothing now costs no heap of its own.
void run_on_threads(std::size_t extra, void (*work)(void*), void* arg);

}  // namespace detail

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
  using Worker = decltype(worker);
  detail::run_on_threads(threads - 1, [](void* w) { (*static_cast<Worker*>(w))(); }, &worker);
}

// The same without a state: calls `job(i)`.
template <class Job>
void for_each_index(std::size_t count, Job&& job, std::size_t max_threads = 0) {
  for_each_index_with(
      count, [] { return 0; }, [&job](int, std::size_t i) { job(i); }, max_threads);
}

}  // namespace orvek::platform
