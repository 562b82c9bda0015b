#include "permission_prompt.hpp"

#include <unistd.h>

#include <iostream>
#include <string>

#include "agent/activity_labels.hpp"
#include "base/utf8.hpp"
#include "platform/terminal_input.hpp"
#include "terminal.hpp"
#include "tools/approval.hpp"

namespace orvek::console {

bool ask_tool_permission(Terminal& term, bool& allow_all, const std::filesystem::path& root,
                         const agent::ToolCall& call, std::istream& in, std::ostream& out) {
  return ask_tool_permission(
      term, allow_all, root, call,
      [&in]() -> std::optional<std::string> {
        std::string answer;
        if (!std::getline(in, answer)) return std::nullopt;
        return answer;
      },
      out);
}

bool ask_tool_permission(Terminal& term, bool& allow_all, const std::filesystem::path& root,
                         const agent::ToolCall& call, const std::function<std::optional<std::string>()>& read_answer,
                         std::ostream& out) {
  const protocol::Approval approval = tools::approval_for(root, call);
  if (!tools::must_ask(approval, allow_all)) return true;
  term.pause_status_line();
  // Keys typed ahead while the run worked (a "y" meant for something else, a
  // stray Enter) must not answer a question they were never typed for; they
  // are dropped before the question shows, so nothing typed after it is lost.
  platform::discard_typed_ahead(STDIN_FILENO);
  const bool color = term.color();
  out << "\n  " << colorize(color, term.truecolor(), kYellow, "33", "permission") << " "
      << bold(color, strip_control_sequences(agent::tool_call_label(call))) << "\n";
  bool allowed = false;
  for (;;) {
    out << "  " << dim(color, "allow? [y]es / [n]o / [a]ll ›") << " " << std::flush;
    // End of input declines: a closed input must never approve a command.
    const std::optional<std::string> answer = read_answer();
    if (!answer) {
      out << "\n" << std::flush;
      break;
    }
    const std::string word = utf8::ascii_lower(utf8::trim(*answer));
    // Enter alone is no answer: a key pressed by habit must not start a command.
    if (word.empty()) continue;
    if (word == "y" || word == "yes") {
      allowed = true;
    } else if (word == "a" || word == "all") {
      allowed = true;
      if (tools::all_answer_covers(approval)) allow_all = true;
    }
    break;
  }
  term.resume_status_line();
  return allowed;
}

std::optional<std::string> read_fresh_answer() {
  if (::isatty(STDIN_FILENO) == 1) {
    const std::streamsize buffered = std::cin.rdbuf()->in_avail();
    if (buffered > 0) std::cin.ignore(buffered);
  }
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

}  // namespace orvek::console
