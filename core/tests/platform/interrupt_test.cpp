/*
 * SIGINT is raised in the test process itself to check that the handler sets a shared flag and,
 * while one is registered, a target flag too.
 */
#include "platform/interrupt.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace orvek::platform {
namespace {

TEST(InterruptFlag, CtrlCSetsTheFlagInsteadOfEndingTheProgram) {
  install_interrupt_flag();
  interrupt_flag().store(false);
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_TRUE(interrupt_flag().load());
  interrupt_flag().store(false);
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_TRUE(interrupt_flag().load()) << "the handler stays installed";
  interrupt_flag().store(false);
  ::signal(SIGINT, SIG_DFL);
}

TEST(InterruptFlag, ReachesTheTargetOnlyWhileItIsSet) {
  // Static, so the handler's pointer stays valid even if a failed assertion leaves before the
  // target is cleared.
  static std::atomic<bool> run_flag{false};
  // The previous test put SIGINT back to its default, so this call must install the handler again.
  install_interrupt_flag();
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_FALSE(run_flag.load()) << "no target yet";
  set_interrupt_target(&run_flag);
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_TRUE(run_flag.load());
  set_interrupt_target(nullptr);
  run_flag.store(false);
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_FALSE(run_flag.load()) << "a cleared target is left alone";
  interrupt_flag().store(false);
  ::signal(SIGINT, SIG_DFL);
}

}  // namespace
}  // namespace orvek::platform
