/*
 * Builds the argument list that hands a command line to the shell as one unsplit argument.
 */
#include "platform/shell.hpp"

namespace orvek::platform {

std::vector<std::string> shell_argv(const std::string& command) { return {kShellPath, "-c", command}; }

}  // namespace orvek::platform
