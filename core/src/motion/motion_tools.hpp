#pragma once
// The Motion tools that do not draw: each takes the project folder and the
// call's JSON arguments and answers one text for the model, "error: …" on
// failure. Each call loads the project afresh and keeps nothing.
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvek::motion {

std::string motion_new_tool(const std::filesystem::path& root, const JsonValue& args);
std::string write_scene_tool(const std::filesystem::path& root, const JsonValue& args);
// The answers these two give to arguments they cannot take, or none; they
// look at nothing on disk.
std::optional<std::string> motion_new_argument_error(const JsonValue& args);
std::optional<std::string> write_scene_argument_error(const JsonValue& args);
std::string motion_status_tool(const std::filesystem::path& root);
std::string verify_motion_tool(const std::filesystem::path& root);
std::string narrate_motion_tool(const std::filesystem::path& root, const JsonValue& args);

}  // namespace orvek::motion
