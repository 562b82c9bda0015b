/*
 * Stateless text helpers for the session loop: each works only on its arguments and reads no
 * input.
 */
#include "repl_text.hpp"

#include <algorithm>
#include <vector>

#include "base/utf8.hpp"

namespace orvek::console {

std::string clean_input_line(std::string_view text) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  return std::string(utf8::trim(text));
}

std::string command_summary(std::string_view command) {
  const std::size_t nl = command.find('\n');
  // With no newline `nl` is npos, and substr takes the whole command.
  const std::string_view first = utf8::trim(command.substr(0, nl));
  // Counts characters, not bytes: 72 stay whole, while 73 become 71 plus the ellipsis, so a
  // shortened summary is 72 characters long.
  if (utf8::char_count(first) < 73) return std::string(first);
  return std::string(utf8::take_chars(first, 71)) + "…";
}

std::string_view surface_prompt(protocol::AgentMode surface) {
  switch (surface) {
    case protocol::AgentMode::Work: return "work › ";
    case protocol::AgentMode::Motion: return "motion › ";
    case protocol::AgentMode::Chat: return "chat › ";
    // Leaves the switch for the bare prompt, which also serves a value outside the enumerators.
    case protocol::AgentMode::Ziru: break;
  }
  return "› ";
}

std::optional<std::string> short_answer(std::string_view cleaned) {
  const std::string lower = utf8::ascii_lower(cleaned);
  if (lower == "y" || lower == "yes") return std::string("Yes — go ahead.");
  if (lower == "n" || lower == "no") return std::string("No, skip that.");
  return std::nullopt;
}


}  // namespace orvek::console
