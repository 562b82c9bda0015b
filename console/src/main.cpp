#include <string>
#include <string_view>
#include <vector>

#include "base/fd_write.hpp"
#include "cli.hpp"
#include "platform/heap.hpp"
#include "platform/interrupt.hpp"
#include "platform/left_behind.hpp"
#include "platform/process.hpp"
#include "standard_streams.hpp"

namespace {

constexpr int kStandardOutput = 1;

// The one-shot commands that read or build a whole project's symbol index.
bool builds_an_index(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return false;
  const std::string_view command(argv[1]);
  return command == "graph" || command == "symbols" || command == "inspect" || command == "related" ||
         command == "context";
}

// The usage text or the version line when that is all the words ask for.
std::string_view fixed_text_asked(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return {};
  return orvek::console::fixed_text(argv[1]);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: this may start the program afresh.
  if (builds_an_index(argc, argv)) orvek::platform::prefer_huge_heap_pages(argv);
  orvek::platform::ignore_sigpipe();
  // In one write, before any stream, locale or heap is made: for these words
  // start-up is the whole cost. As before, output that cannot be written (a
  // closed standard output or pipe) does not change the exit code.
  if (const std::string_view text = fixed_text_asked(argc, argv); !text.empty()) {
    (void)orvek::fs::write_all_errno(kStandardOutput, text);
    return 0;
  }
  orvek::platform::prefer_large_heap_steps();
  orvek::platform::install_interrupt_flag();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::ostream& out = orvek::console::standard_output();
  std::ostream& err = orvek::console::standard_error();
  const int code = orvek::console::run_cli(args, out, err);
  // Whatever our commands left running in the background ends with us; apps
  // started on purpose are in groups of their own and stay.
  orvek::platform::end_left_behind();
  out.flush();
  err.flush();
  return code;
}
