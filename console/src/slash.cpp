#include "slash.hpp"

#include "base/utf8.hpp"
#include "repl.hpp"
#include "terminal.hpp"

namespace orvek::console {

// The few commands the session itself needs; the rest answer "unknown command".
ReplAction handle_slash(ReplState& /*state*/, Terminal& term, std::string_view line) {
  const std::string_view word = line.substr(0, line.find_first_of(" \t"));
  if (word == "/exit" || word == "/quit" || word == "/q") return {ReplAction::Kind::Leave, {}};
  if (word == "/edit") return {ReplAction::Kind::EditLast, {}};
  term.print_line("  " + red(term.color(), term.truecolor(), "unknown command " + strip_control_sequences(word)));
  return {};
}

}  // namespace orvek::console
