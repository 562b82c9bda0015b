#pragma once
// The owner of the desktop's worker threads (agent runs, plain chat replies,
// background jobs): each job runs on a thread of its own, and the window can
// wait for them all when it closes — up to a limit, so a job stuck in an
// outside program never holds the window open. Tests wait the same way for a
// run to end.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvek::desktop::conversation {

class WorkerThreads {
 public:
  WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  // Threads that have ended are joined; the others are let go and end on
  // their own (they hold nothing of the owner).
  ~WorkerThreads();

  // Runs `job` (a callable, which may be move-only) on a new thread.
  template <class Job>
  void start(Job job) {
    auto done = std::make_shared<bool>(false);
    std::thread thread([shared = shared_, done, job = std::move(job)]() mutable {
      {
        // What the job holds goes before the thread counts as ended, so a
        // joiner sees the job's channels closed.
        Job run = std::move(job);
        // A job that throws (out of memory on a huge file, say) must not end
        // the whole program: its channels close unanswered, which the reader
        // on the window's thread reports as a job that stopped unexpectedly.
        try {
          run();
        } catch (...) {
        }
      }
      mark_ended(*shared, *done);
    });
    adopt(std::move(thread), std::move(done));
  }

  // Waits until every thread started so far has ended, or `limit` has
  // passed; true when all have ended (and are joined).
  bool join_for(std::chrono::milliseconds limit);

  // Threads started and not yet ended.
  std::size_t running() const;

 private:
  struct Shared {
    std::mutex mu;
    std::condition_variable ended;
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<bool> done;  // guarded by Shared::mu
  };
  static void mark_ended(Shared& shared, bool& done);
  void adopt(std::thread thread, std::shared_ptr<bool> done);
  void join_ended_locked(std::vector<std::thread>& to_join);

  std::shared_ptr<Shared> shared_;
  std::vector<Worker> workers_;  // guarded by shared_->mu
};

}  // namespace orvek::desktop::conversation
