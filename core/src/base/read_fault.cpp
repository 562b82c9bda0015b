/*
 * One process-wide atomic errno: each guard swaps its value in and restores the previous one, so
 * guards must nest.
 */
#include "base/read_fault.hpp"

#include <atomic>

namespace orvek::inline base::fs {

namespace {
std::atomic<int> injected{0};
}  // namespace

int injected_read_error() { return injected.load(std::memory_order_relaxed); }

InjectedReadError::InjectedReadError(int err) : previous_(injected.exchange(err)) {}

InjectedReadError::~InjectedReadError() { injected.store(previous_); }

}  // namespace orvek::base::fs
