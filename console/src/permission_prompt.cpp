#include "permission_prompt.hpp"

#include <string>

#include "agent/activity_labels.hpp"
#include "base/utf8.hpp"
#include "terminal.hpp"

namespace orvek::console {

bool needs_permission(const agent::ToolCall& call, bool allow_all) {
  if (call.name == "send_mail") return true;
  const bool asks = call.name == "git" || call.name == "run_command" || call.name == "install_tool" ||
                    call.name == "start_app" || call.name == "stop_app";
  return asks && !allow_all;
}

bool ask_tool_permission(Terminal& term, bool& allow_all, const agent::ToolCall& call, std::istream& in,
                         std::ostream& out) {
  return ask_tool_permission(
      term, allow_all, call,
      [&in]() -> std::optional<std::string> {
        std::string answer;
        if (!std::getline(in, answer)) return std::nullopt;
        return answer;
      },
      out);
}

bool ask_tool_permission(Terminal& term, bool& allow_all, const agent::ToolCall& call,
                         const std::function<std::optional<std::string>()>& read_answer, std::ostream& out) {
  if (!needs_permission(call, allow_all)) return true;
  term.pause_status_line();
  const bool color = term.color();
  out << "\n  " << colorize(color, term.truecolor(), kYellow, "33", "permission") << " "
      << bold(color, strip_control_sequences(agent::tool_call_label(call))) << "\n"
      << "  " << dim(color, "allow? [y]es / [n]o / [a]ll ›") << " " << std::flush;
  bool allowed = false;
  // End of input declines: a closed input must never approve a command.
  if (const std::optional<std::string> answer = read_answer()) {
    const std::string word = utf8::ascii_lower(utf8::trim(*answer));
    if (word.empty() || word == "y" || word == "yes") {
      allowed = true;
    } else if (word == "a" || word == "all") {
      allowed = true;
      if (call.name != "send_mail") allow_all = true;
    }
  } else {
    out << "\n" << std::flush;
  }
  term.resume_status_line();
  return allowed;
}

}  // namespace orvek::console
