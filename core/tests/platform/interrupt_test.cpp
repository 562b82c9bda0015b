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

}  // namespace
}  // namespace orvek::platform
