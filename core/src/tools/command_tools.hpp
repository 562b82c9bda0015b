#pragma once
// The command and app tools: git, one-off shell commands, background apps
// and tasks, tool installation and screen captures. The work is done by the
// process and host services; these read and check the arguments.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvek::tools {

// git and run_command stop the command after this long.
inline constexpr std::uint64_t kCommandTimeLimitSecs = 240;

// The identity git commit commands run with, so that a commit works on a
// machine where git has none and never borrows the user's own name.
inline constexpr std::string_view kCommitterName = "Orvek Ziru";
inline constexpr std::string_view kCommitterEmail = "orvek-ziru@localhost";

// Splits a command line into words the way a POSIX shell does, without any
// expansion: blanks separate words, single quotes keep everything literally,
// double quotes keep everything but a backslash before $ ` " \ or a line
// break, and a backslash outside quotes takes the next character as it is.
// ";", "|", "&", "$(…)" and the like are plain characters. Fails on an
// unterminated quote.
Result<std::vector<std::string>> split_shell_words(std::string_view line);

// The arguments git is given for the `args` text (the identity options put
// in front of a commit).
Result<std::vector<std::string>> git_arguments(std::string_view args);

std::string git_tool(const std::filesystem::path& root, const JsonValue& input, const std::atomic<bool>& cancel);
std::string run_command_tool(const std::filesystem::path& root, const JsonValue& input,
                             const std::atomic<bool>& cancel);
std::string start_app_tool(const std::filesystem::path& root, const JsonValue& input);
std::string run_background_tool(const std::filesystem::path& root, const JsonValue& input);
// "error: pid must be an integer" unless `pid` is a process id.
std::optional<std::string> pid_argument_error(const JsonValue& input);
std::string task_status_arg_tool(const std::filesystem::path& root, const JsonValue& input);
std::string app_logs_arg_tool(const std::filesystem::path& root, const JsonValue& input);
std::string stop_app_arg_tool(const std::filesystem::path& root, const JsonValue& input);
std::string list_apps_arg_tool(const std::filesystem::path& root);
std::string install_tool_arg_tool(const JsonValue& input);
std::string screenshot_tool(const std::filesystem::path& root);

}  // namespace orvek::tools
