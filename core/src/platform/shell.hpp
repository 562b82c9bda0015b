#pragma once
// The system shell, used where a command is given as one line of text.
#include <string>
#include <vector>

namespace orvek::platform {

inline constexpr const char* kShellPath = "/bin/sh";

// {"/bin/sh", "-c", command}: the program and its arguments.
std::vector<std::string> shell_argv(const std::string& command);

}  // namespace orvek::platform
