#pragma once
// The part of a Python file its outline is read from. The outline walks only
// the module and class bodies and reads nothing of a function but its header,
// yet parsing a whole file spends most of its time in function bodies and
// module-level code. The skeleton keeps every byte of def and class headers
// and decorators at module and class level and turns everything else into
// blanks, except that each blanked statement (with its block) leaves a single
// `0` where it started, so the blocks stay well formed. Lengths, line breaks
// and so every position are unchanged, so a tree parsed from the skeleton
// gives the original's names, lines and signatures.
#include <optional>
#include <string>
#include <string_view>

namespace orvek::intel {

// nullopt when the text has anything the scan will not vouch for (a lone
// carriage return, an unterminated string or bracket, an indentation the
// parser would reject, a format string nesting its own quote): the caller
// parses the whole text instead.
std::optional<std::string> python_skeleton(std::string_view text);

}  // namespace orvek::intel
