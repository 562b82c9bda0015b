#pragma once
// The file tools: read, write and edit one file, list a folder, name the
// linked repositories, and open a file for the user. Each returns the text
// handed to the model.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/tool_paths.hpp"

namespace orvek::tools {

std::string read_file_tool(const std::filesystem::path& root, const JsonValue& input, const ReadScope& scope = {});
std::string write_file_tool(const std::filesystem::path& root, const JsonValue& input);
std::string edit_file_tool(const std::filesystem::path& root, const JsonValue& input);
std::string list_dir_tool(const std::filesystem::path& root, const JsonValue& input, const ReadScope& scope = {});
std::string list_repos_tool(const std::filesystem::path& root);
std::string open_file_tool(const std::filesystem::path& root, const JsonValue& input, const ReadScope& scope = {});

// The refusal text of a failed read or write beneath the root (an errno
// value of platform/beneath.hpp) for the path as the tool call gave it.
std::string beneath_error(const std::string& sent, int err);

// Non-overlapping occurrences, left to right.
std::size_t count_occurrences(std::string_view text, std::string_view part);

}  // namespace orvek::tools
