#pragma once
// The console program's entry: picks the subcommand from the first argument,
// runs it and turns its outcome into the exit code (0 success, 1 failure,
// 2 usage error, or the started command's own code for `run`).
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::console {

// The usage text, 27 lines, each ended by a newline.
std::string usage_text();
void print_usage(std::ostream& out);

// How a failure reads after "Error: ": `Os { code: 2, kind: NotFound, message:
// "No such file or directory" }` for a bare system error, else
// `Custom { kind: Other, error: "<message>" }`, the message quoted with escapes.
std::string diagnostic_form(const Error& error);

// The text quoted as a debug string: backslash escapes for quotes, backslashes
// and control characters.
std::string debug_quoted(std::string_view text);

// The current folder; a failure carries the system error.
Result<std::filesystem::path> current_folder();

// The first words that only print the usage text or the version line.
bool asks_for_usage(std::string_view word);
bool asks_for_version(std::string_view word);
// What such a word prints, whole (the usage text, or the version line and its
// newline); empty for every other word.
std::string_view fixed_text(std::string_view word);

// Runs the subcommand named by args[0] (args excludes the program name).
// Standard output text goes to `out`, notes and errors to `err`; `run` hands
// the real terminal to its command.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace orvek::console
