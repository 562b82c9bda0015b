#pragma once
// Waiting in tests for something another process or thread brings about.
// The deadline is generous on purpose: on a busy machine a child can take
// seconds to start or to die, and a wait that ends as soon as its event
// happens costs nothing when the machine is quiet.
#include <chrono>
#include <functional>
#include <thread>

namespace orvek::test {

inline constexpr std::chrono::seconds kPatience{60};

// Polls `check` until it holds or `limit` passes; the last answer of `check`.
inline bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return check();
}

}  // namespace orvek::test
