#pragma once
// The project-knowledge tools whose services are in place: verify (the
// project's verification steps) and remember (the project memory).
#include <atomic>
#include <filesystem>
#include <string>

#include "base/json.hpp"

namespace orvek::tools {

std::string verify_tool(const std::filesystem::path& root, const std::atomic<bool>& cancel);

// Reads `note` and `category` (either may be empty) and stores the note.
std::string remember_tool(const std::filesystem::path& root, const JsonValue& input);

}  // namespace orvek::tools
