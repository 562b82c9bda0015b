/*
 * Counts the processors open to this process and runs one work function on several threads at
 * once, the caller's included.
 */
#include "platform/parallel.hpp"

#include <pthread.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace orvek::platform {

std::size_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  // Used when the affinity cannot be read; the library may answer 0 for unknown, which becomes 1.
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? hw : 1;
}

namespace detail {

namespace {

struct Start {
  void (*work)(void*);
  void* arg;
};

void* thread_main(void* start) {
  const auto* s = static_cast<const Start*>(start);
  s->work(s->arg);
  return nullptr;
}

}  // namespace

void run_on_threads(std::size_t extra, void (*work)(void*), void* arg) {
  Start start{work, arg};
  std::vector<pthread_t> started;
  started.reserve(extra);
  for (std::size_t t = 0; t < extra; ++t) {
    pthread_t id;
    if (::pthread_create(&id, nullptr, thread_main, &start) != 0) break;
    started.push_back(id);
  }
  work(arg);
  // All threads share `start` on this stack frame, so they must be joined before it returns.
  for (pthread_t id : started) (void)::pthread_join(id, nullptr);
}

}  // namespace detail

}  // namespace orvek::platform
