#include "protocol/output_cap.hpp"

#include "base/utf8.hpp"

namespace orvek::protocol {

std::string truncate_tool_output(std::string_view text) {
  if (text.size() <= kToolOutputCap) return std::string(text);
  std::string out(utf8::cut_bytes(text, kToolOutputCap));
  out += "\n\u2026 [truncated " + std::to_string(text.size() - kToolOutputCap) + " bytes]";
  return out;
}

}  // namespace orvek::protocol
