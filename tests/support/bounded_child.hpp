#pragma once
// Running a step of a test in a child process under a memory limit and a
// deadline, for the readers that must stay bounded. A fault that reads a
// sparse file of gigabytes whole, or a device without end, runs the child out
// of memory; one that waits on a named pipe is killed at the deadline. Either
// way the test fails, instead of taking the machine's memory or hanging the
// test program.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace orvek::test {

struct BoundedRun {
  bool finished = false;          // `step` returned and its answer came back
  std::string answer;             // what `step` returned
  std::uint64_t peak_growth = 0;  // how far the child's resident memory rose above where it began, in bytes
  std::string failure;            // why it did not finish
};

// Runs `step` in a forked child whose address space may grow by at most
// `headroom` bytes, for at most `deadline`.
BoundedRun run_bounded(const std::function<std::string()>& step, std::uint64_t headroom = std::uint64_t{1} << 30,
                       std::chrono::seconds deadline = std::chrono::seconds(60));

}  // namespace orvek::test
