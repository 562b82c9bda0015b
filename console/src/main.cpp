#include <iostream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "platform/heap.hpp"
#include "platform/interrupt.hpp"
#include "platform/left_behind.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
  orvek::platform::ignore_sigpipe();
  orvek::platform::prefer_large_heap_steps();
  orvek::platform::install_interrupt_flag();
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int code = orvek::console::run_cli(args, std::cout, std::cerr);
  // Whatever our commands left running in the background ends with us; apps
  // started on purpose are in groups of their own and stay.
  orvek::platform::end_left_behind();
  std::cout.flush();
  std::cerr.flush();
  return code;
}
