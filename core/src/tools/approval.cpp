/*
 * Decides whether a tool call needs the user's consent. approval_for finds the call's record and
 * works out the kind of question from the call's input, then must_ask weighs that kind against the
 * user's switches. Writes to the project configuration are judged before the record's own rule, so
 * a record cannot lower that answer.
 */
#include "tools/approval.hpp"

#include "tools/registry.hpp"
#include "tools/write_gate.hpp"

namespace orvek::tools {

using protocol::Approval;

Approval approval_for(const std::filesystem::path& root, const protocol::ToolCall& call) {
  return approval_for(tool_registry(), root, call);
}

Approval approval_for(const protocol::ToolRegistry& registry, const std::filesystem::path& root,
                      const protocol::ToolCall& call) {
  const protocol::ToolRecord* record = registry.find(call.name);
  if (record == nullptr) return Approval::AskEveryTime;
  // The project configuration names the commands `verify` runs and the tools
  // the policy denies: any tool that would write it is asked about every time.
  if (judge_writes(*record, root, call.input).touches_project_config) return Approval::AskEveryTime;
  // A known tool without an approval function runs unasked, unlike an unknown name.
  if (!record->approval) return Approval::None;
  return record->approval(root, call.input);
}

bool must_ask(Approval approval, ApprovalSwitches switches) {
  switch (approval) {
    case Approval::None:
      return false;
    case Approval::Ask:
      return switches.ask_permission && !switches.allow_all;
    case Approval::AskRegardless:
      return !switches.allow_all;
    case Approval::AskEveryTime:
    // A value outside the enumerators also asks, so a kind added later asks until it gets its own
    // case.
    default:
      return true;
  }
}

bool must_ask(const std::filesystem::path& root, const protocol::ToolCall& call, ApprovalSwitches switches) {
  return must_ask(approval_for(root, call), switches);
}

bool all_answer_covers(Approval approval) { return approval == Approval::Ask || approval == Approval::AskRegardless; }

}  // namespace orvek::tools
