/*
 * Connects tool calls to the services behind them: verify is passed straight on with its cancel
 * flag, while remember first takes its texts from the JSON input.
 */
#include "tools/nav_tools.hpp"

#include "config/memory.hpp"
#include "intel/verify_tool.hpp"
#include "tools/tool_args.hpp"

namespace orvek::tools {

std::string verify_tool(const std::filesystem::path& root, const std::atomic<bool>& cancel) {
  return intel::run_verify_tool(root, cancel);
}

std::string remember_tool(const std::filesystem::path& root, const JsonValue& input) {
  return config::remember_reply(root, string_arg(input, "note"), string_arg(input, "category"));
}

}  // namespace orvek::tools
