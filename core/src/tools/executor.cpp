#include "tools/executor.hpp"

#include <exception>

#include "tools/argument_check.hpp"
#include "tools/registry.hpp"
#include "tools/write_gate.hpp"

namespace orvek::tools {
namespace stdfs = std::filesystem;

std::string execute_tool(const stdfs::path& root, const protocol::ToolCall& call, const std::atomic<bool>& cancel) {
  return execute_tool(tool_registry(), root, call, cancel, ReadScope{});
}

std::string execute_tool(const stdfs::path& root, const protocol::ToolCall& call, const std::atomic<bool>& cancel,
                         const ReadScope& scope) {
  return execute_tool(tool_registry(), root, call, cancel, scope);
}

std::string execute_tool(const protocol::ToolRegistry& registry, const stdfs::path& root, const protocol::ToolCall& call,
                         const std::atomic<bool>& cancel, const ReadScope& scope) {
  const protocol::ToolRecord* record = registry.find(call.name);
  if (record == nullptr || !record->run) return "error: unknown tool " + call.name;
  // A missing or mistyped argument is the model's slip: it is told which,
  // rather than the tool running on an empty default; in the tool's own
  // words where it has them.
  if (auto refused = call_argument_refusal(record, record->definition.parameters, call.input)) return *refused;
  // Whatever the tool, nothing it names lands in `.git`, the state folder or
  // a folder shaped like a repository.
  if (auto refusal = judge_writes(*record, root, call.input).refusal) return "error: " + *refusal;
  // A fault deep in a service must still end as an answer the run can go on with.
  try {
    return record->run(protocol::ToolContext{root, call.input, cancel, scope.attached_files});
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

bool executor_handles(std::string_view name) {
  const protocol::ToolRecord* record = find_tool(name);
  return record != nullptr && record->run;
}

bool tool_is_available(std::string_view name) { return find_tool(name) != nullptr; }

const std::vector<std::string_view>& executor_tool_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& record : tool_registry().records()) {
      if (record.run) out.push_back(record.definition.name);
    }
    return out;
  }();
  return names;
}

}  // namespace orvek::tools
