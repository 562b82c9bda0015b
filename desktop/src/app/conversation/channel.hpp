#pragma once
// An unbounded multi-producer queue between a worker thread and the window.
// Sending never waits; the window reads without waiting and tells "nothing
// yet" from "every sender is gone"; a worker may also wait for one value
// (the approval answer), and that wait ends when the sender is dropped.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvek::desktop::conversation {

enum class RecvState { Message, Empty, Closed };

template <class T>
struct Received {
  RecvState state = RecvState::Empty;
  std::optional<T> value;
};

namespace detail {
template <class T>
struct ChannelCore {
  std::mutex mu;
  std::condition_variable changed;
  std::deque<T> queue;
  int senders = 0;
  bool receiver_alive = true;
  // Called on the sending thread after each send and when the last sender
  // goes, so the window can wake its loop instead of polling.
  std::function<void()> wake;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
    std::lock_guard lock(core_->mu);
    ++core_->senders;
  }
  Sender(const Sender& other) : Sender(other.core_) {}
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiver was dropped; the value is then lost.
  bool send(T value) {
    if (!core_) return false;
    std::function<void()> wake;
    {
      std::lock_guard lock(core_->mu);
      if (!core_->receiver_alive) return false;
      core_->queue.push_back(std::move(value));
      wake = core_->wake;
    }
    core_->changed.notify_all();
    if (wake) wake();
    return true;
  }

 private:
  void release() {
    if (!core_) return;
    std::function<void()> wake;
    {
      std::lock_guard lock(core_->mu);
      if (--core_->senders == 0) wake = core_->wake;
    }
    core_->changed.notify_all();
    if (wake) wake();
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  Received<T> try_recv() {
    std::lock_guard lock(core_->mu);
    return take_locked();
  }

  // Waits with no time limit; none once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    std::unique_lock lock(core_->mu);
    core_->changed.wait(lock, [this] { return !core_->queue.empty() || core_->senders == 0; });
    return take_locked().value;
  }

  void set_wake(std::function<void()> wake) {
    std::lock_guard lock(core_->mu);
    core_->wake = std::move(wake);
  }

 private:
  Received<T> take_locked() {
    if (!core_->queue.empty()) {
      Received<T> r{RecvState::Message, std::move(core_->queue.front())};
      core_->queue.pop_front();
      return r;
    }
    return {core_->senders == 0 ? RecvState::Closed : RecvState::Empty, std::nullopt};
  }
  void close() {
    if (!core_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(core_->mu);
      core_->receiver_alive = false;
      dropped.swap(core_->queue);
      core_->wake = nullptr;
    }
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace orvek::desktop::conversation
