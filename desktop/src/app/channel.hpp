#pragma once
// A multi-producer queue between a background thread and the window: the
// window never waits on it, and "nothing yet" is told apart from "the sender
// is gone", because an absent receiver is how the window knows nothing of
// that kind is running any more.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvek::desktop {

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
  std::deque<T> queue;
  int senders = 0;
  bool receiver_alive = true;
  // Called (from the sending thread) after each send and when the last
  // sender goes; the window turns it into a queued wake-up of its loop.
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
  Sender& operator=(Sender other) {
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
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!core_) return;
    std::lock_guard lock(core_->mu);
    core_->receiver_alive = false;
    core_->queue.clear();
  }

  Received<T> try_recv() {
    std::lock_guard lock(core_->mu);
    if (!core_->queue.empty()) {
      Received<T> r{RecvState::Message, std::move(core_->queue.front())};
      core_->queue.pop_front();
      return r;
    }
    return {core_->senders == 0 ? RecvState::Closed : RecvState::Empty, std::nullopt};
  }

  void set_wake(std::function<void()> wake) {
    std::lock_guard lock(core_->mu);
    core_->wake = std::move(wake);
  }

 private:
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace orvek::desktop
