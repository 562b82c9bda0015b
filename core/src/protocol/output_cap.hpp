#pragma once
// The cap on any tool output that goes back to the model.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvek::protocol {

inline constexpr std::size_t kToolOutputCap = 60000;

// At most 60,000 bytes are kept (cut on a character boundary), followed by
// "\n… [truncated N bytes]" where N is the original length minus 60,000.
std::string truncate_tool_output(std::string_view text);
// The same for a text of `full_size` bytes of which only `head`, its start,
// was read: at least kToolOutputHeadBytes of it when it is longer than the
// cap (the byte past the cap tells whether the cut splits a character).
inline constexpr std::size_t kToolOutputHeadBytes = kToolOutputCap + 1;
std::string truncate_tool_output(std::string_view head, std::uint64_t full_size);

}  // namespace orvek::protocol
