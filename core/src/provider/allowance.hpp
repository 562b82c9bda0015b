#pragma once
// The managed service's daily allowance: how much of today's quota is used.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orvek::provider {

struct Allowance {
  std::uint64_t limit = 0;  // 0: no daily cap
  std::uint64_t used = 0;
  std::optional<std::uint64_t> remaining;
};

// Reads a reply body: an object with `limit`, `used` and optional `remaining`
// (other keys skipped) or the three values as an array.
Result<Allowance> parse_allowance(std::string_view body);

// The URL asked: the managed API base without trailing slashes + "/allowance".
std::string allowance_url();

// GET the allowance with the access token (sent through curl's config on
// standard input, never on the command line); 10 seconds at most.
Result<Allowance> query_allowance(std::string_view token);

}  // namespace orvek::provider
