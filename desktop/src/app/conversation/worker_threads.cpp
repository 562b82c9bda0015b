/*
 * Keeps the started threads in a list and joins each only after its job has marked itself ended.
 * adopt, join_for and the destructor take ended threads off the list under the shared mutex, then
 * join them after releasing it, so other threads can mark their end meanwhile.
 */
#include "worker_threads.hpp"

#include <algorithm>

namespace orvek::desktop::conversation {

WorkerThreads::WorkerThreads() : shared_(std::make_shared<Shared>()) {}

WorkerThreads::~WorkerThreads() {
  std::vector<std::thread> to_join;
  std::vector<Worker> rest;
  {
    std::lock_guard lock(shared_->mu);
    join_ended_locked(to_join);
    rest = std::move(workers_);
  }
  for (std::thread& t : to_join) t.join();
  // Destroying a joinable std::thread would terminate the program, so these are detached; each
  // thread's own reference keeps the mutex and condition variable alive.
  for (Worker& w : rest) w.thread.detach();
}

void WorkerThreads::join_ended_locked(std::vector<std::thread>& to_join) {
  auto ended = std::stable_partition(workers_.begin(), workers_.end(), [](const Worker& w) { return !*w.done; });
  for (auto it = ended; it != workers_.end(); ++it) to_join.push_back(std::move(it->thread));
  workers_.erase(ended, workers_.end());
}

void WorkerThreads::mark_ended(Shared& shared, bool& done) {
  // The flag changes under the mutex, so join_for cannot miss the wake between its check and its
  // sleep.
  std::lock_guard lock(shared.mu);
  done = true;
  shared.ended.notify_all();
}

void WorkerThreads::adopt(std::thread thread, std::shared_ptr<bool> done) {
  std::vector<std::thread> to_join;
  {
    std::lock_guard lock(shared_->mu);
    join_ended_locked(to_join);
    // The new job may have ended already; a later call then collects it.
    workers_.push_back({std::move(thread), std::move(done)});
  }
  for (std::thread& t : to_join) t.join();
}

bool WorkerThreads::join_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::thread> to_join;
  bool all_ended = false;
  {
    std::unique_lock lock(shared_->mu);
    // On timeout this gives the predicate's final answer; an empty list counts as all ended.
    all_ended = shared_->ended.wait_until(lock, deadline, [this] {
      return std::all_of(workers_.begin(), workers_.end(), [](const Worker& w) { return *w.done; });
    });
    join_ended_locked(to_join);
  }
  for (std::thread& t : to_join) t.join();
  return all_ended;
}

std::size_t WorkerThreads::running() const {
  std::lock_guard lock(shared_->mu);
  return static_cast<std::size_t>(
      std::count_if(workers_.begin(), workers_.end(), [](const Worker& w) { return !*w.done; }));
}

}  // namespace orvek::desktop::conversation
