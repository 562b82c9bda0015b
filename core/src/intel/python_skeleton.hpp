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
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::intel {

// nullopt when the text has anything the scan will not vouch for (a lone
// carriage return, an unterminated string or bracket, an indentation the
// parser would reject, a format string nesting its own quote): the caller
// parses the whole text instead.
std::optional<std::string> python_skeleton(std::string_view text);

}  // namespace orvek::intel

namespace orvek::intel {

// The skeleton with its blank lines left out and the blanks after each
// line's last character cut, so the parser's lexer does not walk them. Every
// row it keeps is a prefix of the same line of the text, so a position in it
// maps back as the start of that line plus the same column.
struct CompactSkeleton {
  std::string text;
  std::vector<std::uint32_t> lines;    // for each row: the text's line (from 0)
  std::vector<std::uint32_t> offsets;  // for each row: the byte where that line starts in the text
};

// nullopt exactly when python_skeleton gives nullopt (or the text is too
// long for 32-bit positions).
std::optional<CompactSkeleton> python_compact_skeleton(std::string_view text);

}  // namespace orvek::intel
