#pragma once
// Joining texts with a separator between them.
#include <string>
#include <string_view>
#include <vector>

namespace orvek::inline base {

std::string join(const std::vector<std::string>& items, std::string_view separator);
std::string join(const std::vector<std::string_view>& items, std::string_view separator);

}  // namespace orvek::base
