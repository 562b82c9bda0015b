#pragma once
// A screen panel's read of what it shows from disk (a video project, a
// folder's entries, a notebook), done off the window's thread. One read runs
// at a time; one asked for meanwhile follows it, and only the newest asked
// for, so the panel ends with what was on disk last without piling up reads.
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/app.hpp"

namespace orvek::desktop {

// Where a panel's reads run and what they wake when done: the App's worker
// threads and the window's wake hook, looked up at each read.
struct ReadRunner {
  const std::shared_ptr<conversation::WorkerThreads>& workers;
  const std::function<void()>& wake;
};
inline ReadRunner read_runner(App& app) { return {app.conversation.workers, app.hooks.wake}; }

template <class T>
class PanelRead {
 public:
  using Reader = std::function<T()>;

  // Runs `read` on a worker thread, or after the read that runs now.
  void request(App& app, Reader read) { request(read_runner(app), std::move(read)); }
  void request(const ReadRunner& runner, Reader read) {
    if (rx_) {
      next_ = std::move(read);
      return;
    }
    auto [tx, rx] = make_channel<T>();
    rx.set_wake(runner.wake);
    rx_.emplace(std::move(rx));
    runner.workers->start([tx = std::move(tx), read = std::move(read)]() mutable { tx.send(read()); });
  }

  // What the last read found, once; starts the read that waited for it.
  std::optional<T> take(App& app) { return take(read_runner(app)); }
  std::optional<T> take(const ReadRunner& runner) {
    if (!rx_) return std::nullopt;
    auto got = rx_->try_recv();
    if (got.state == RecvState::Empty) return std::nullopt;
    rx_.reset();
    if (next_) {
      Reader next = std::move(*next_);
      next_.reset();
      request(runner, std::move(next));
    }
    if (got.state != RecvState::Message) return std::nullopt;
    return std::move(*got.value);
  }

  bool busy() const { return rx_.has_value(); }

  // A read asked for before the window could be woken (at start) wakes it
  // from now on; one that follows looks the hook up itself.
  void set_wake(const std::function<void()>& wake) {
    if (rx_) rx_->set_wake(wake);
  }

 private:
  std::optional<Receiver<T>> rx_;
  std::optional<Reader> next_;
};

}  // namespace orvek::desktop
