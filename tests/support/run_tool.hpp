#pragma once
// Runs a reference program (python3, coreutils) that the tests compare with.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/program_search.hpp"

namespace orvek::test {

// The program's standard output; nothing when it is not installed. A failed
// run gives a text that names the failure, so a comparison with it fails loudly.
inline std::optional<std::string> run_reference(const std::string& program, std::vector<std::string> args,
                                                std::string stdin_data) {
  if (!platform::program_exists(program)) return std::nullopt;
  platform::SpawnOptions opts;
  opts.program = program;
  opts.args = std::move(args);
  opts.stdin_mode = platform::Input::Pipe;
  platform::RunOptions run;
  run.timeout = std::chrono::seconds(60);
  run.stdin_data = std::move(stdin_data);
  auto out = platform::run(opts, run);
  if (!out) return "<" + program + " did not start: " + out.error() + ">";
  if (out->end != platform::RunEnd::Exited || out->exit_code != 0)
    return "<" + program + " failed (" + std::to_string(out->exit_code) + "): " + out->err + ">";
  return out->out;
}

inline std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace orvek::test
