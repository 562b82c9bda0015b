/*
 * Caps tool output; the one-argument form passes the text's own size as the full size.
 */
#include "protocol/output_cap.hpp"

#include "base/utf8.hpp"

namespace orvek::protocol {

std::string truncate_tool_output(std::string_view text) { return truncate_tool_output(text, text.size()); }

std::string truncate_tool_output(std::string_view head, std::uint64_t full_size) {
  if (full_size <= kToolOutputCap) return std::string(head.substr(0, static_cast<std::size_t>(full_size)));
  std::string out(utf8::cut_bytes(head, kToolOutputCap));
  // A 60,500-byte text reports 500, even if the cut fell earlier to keep a character whole.
  out += "\n\u2026 [truncated " + std::to_string(full_size - kToolOutputCap) + " bytes]";
  return out;
}

}  // namespace orvek::protocol
