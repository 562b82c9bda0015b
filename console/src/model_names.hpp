#pragma once
// Turns the name typed after /model into one model id of a list: the id or
// display name exactly, then ignoring case and punctuation, then an
// unambiguous part of a name.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::console {

// Full Unicode lower-casing, then only ASCII a-z and 0-9 kept.
std::string model_match_key(std::string_view text);

// One id of `candidates` (a copy), or an error text saying why not.
Result<std::string> model_command(std::string_view typed, const std::vector<std::string>& candidates);

}  // namespace orvek::console
