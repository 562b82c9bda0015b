#pragma once
// The cap on any tool output that goes back to the model.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvek::protocol {

inline constexpr std::size_t kToolOutputCap = 60000;

// At most 60,000 bytes are kept (cut on a character boundary), followed by
// "\n… [truncated N bytes]" where N is the original length minus 60,000.
std::string truncate_tool_output(std::string_view text);

}  // namespace orvek::protocol
