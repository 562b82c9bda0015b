#include "permission_prompt.hpp"

#include <string>

#include "base/utf8.hpp"
#include "platform/terminal_input.hpp"
#include "platform/terminal_size.hpp"
#include "standard_streams.hpp"
#include "terminal.hpp"

namespace orvek::console {

session::Answer ask_tool_permission(Terminal& term, const session::Question& question, const AnswerReader& read_answer,
                                    std::ostream& out) {
  term.pause_status_line();
  // Keys typed ahead while the run worked (a "y" meant for something else, a
  // stray Enter) must not answer a question they were never typed for; they
  // are dropped before the question shows, so nothing typed after it is lost.
  platform::discard_typed_ahead(platform::kStandardInput);
  const bool color = term.color();
  out << "\n  " << colorize(color, term.truecolor(), kYellow, "33", "permission") << " "
      << bold(color, strip_control_sequences(question.label)) << "\n";
  session::Answer answer = session::Answer::Deny;
  for (;;) {
    out << "  " << dim(color, "allow? [y]es / [n]o / [a]ll ›") << " " << std::flush;
    // End of input declines: a closed input must never approve a command.
    const std::optional<std::string> line = read_answer();
    if (!line) {
      out << "\n" << std::flush;
      break;
    }
    const std::string word = utf8::ascii_lower(utf8::trim(*line));
    // Enter alone is no answer: a key pressed by habit must not start a command.
    if (word.empty()) continue;
    if (word == "y" || word == "yes") {
      answer = session::Answer::Allow;
    } else if (word == "a" || word == "all") {
      answer = session::Answer::AllowAll;
    }
    break;
  }
  term.resume_status_line();
  return answer;
}

std::optional<std::string> read_fresh_answer() {
  std::istream& in = standard_input();
  if (platform::is_terminal(platform::kStandardInput)) {
    const std::streamsize buffered = in.rdbuf()->in_avail();
    if (buffered > 0) in.ignore(buffered);
  }
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return line;
}

}  // namespace orvek::console
