#include "platform/thread_cancel.hpp"

namespace orvek::platform {

namespace {

// Each thread has its own pointer, so a scope must be destroyed on the thread that made it,
// innermost first.
thread_local const std::atomic<bool>* t_owner_cancel = nullptr;

}  // namespace

ThreadCancel::ThreadCancel(const std::atomic<bool>* flag) : previous_(t_owner_cancel) { t_owner_cancel = flag; }

ThreadCancel::~ThreadCancel() { t_owner_cancel = previous_; }

const std::atomic<bool>* thread_cancel() { return t_owner_cancel; }

}  // namespace orvek::platform
