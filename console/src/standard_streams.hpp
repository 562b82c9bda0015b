#pragma once
// The program's standard output, error and input as C++ streams, made the
// first time one is asked for. The library's own std::cout and friends are
// built before main in every program that includes <iostream>, together with
// the classic locale and its facets; `orvek-ziru --version` and `help` need
// none of that, so the console asks for these instead and pays only once a
// command that prints through streams runs.
//
// They behave as the unsynchronised standard streams did: output is buffered
// in large blocks and written straight to the file descriptor; the error
// stream flushes after every insertion; the error and input streams are tied
// to the output stream, so whatever was printed (a prompt) is out before
// anything goes to standard error or a line is read; and pending output is
// flushed when the program exits. They are never destroyed: what runs on the
// way out may still print.
#include <istream>
#include <ostream>

namespace orvek::console {

std::ostream& standard_output();
std::ostream& standard_error();
std::istream& standard_input();

// Whether `stream` is the stream standard_error() returns (without making it).
bool is_standard_error(const std::ostream& stream);

}  // namespace orvek::console
