#pragma once
// The token counts of one model turn, as replies and run events carry them.
#include <cstdint>

namespace orvek::protocol {

struct TokenUsage {
  std::uint64_t input = 0;        // prompt tokens not served from the cache
  std::uint64_t output = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t cache_write = 0;  // Anthropic format only
  bool operator==(const TokenUsage&) const = default;
};

}  // namespace orvek::protocol
