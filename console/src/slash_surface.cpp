/*
 * Prints the result of moving between chat and the working surfaces, while the session library
 * changes the state. A switch can also start a turn, so the order matters: the state moves first,
 * then the new surface is announced, then the task runs there.
 */
#include "slash_surface.hpp"

#include <string>

#include "base/utf8.hpp"
#include "repl.hpp"
#include "terminal.hpp"

namespace orvek::console {

void toggle_chat(ReplState& state, Terminal& term) {
  const bool color = term.color();
  const bool truecolor = term.truecolor();
  if (session::toggle_chat(state) == session::ChatToggle::Left) {
    term.print_line(accent(color, truecolor, "  back to Orvek Ziru Build — coding"));
    return;
  }
  term.print_line(accent(color, truecolor, "  Orvek Ziru Chat — just a conversation"));
  term.print_line(dim(color, "  No files, no commands, nothing on this machine. It can look things up."));
  term.print_line(dim(color, "  /chat again to leave, or /build · /work · /motion."));
}

void switch_surface(ReplState& state, Terminal& term, protocol::AgentMode mode, std::string_view task) {
  const bool color = term.color();
  const bool truecolor = term.truecolor();
  // True when the chat was carried over, which is reported below after the surface's name.
  const bool handed_over = session::switch_surface(state, mode);
  const session::SurfaceText text = session::surface_text(mode);
  term.print_line(accent(color, truecolor,
                         "  switched to " + std::string(text.name) + " — " + std::string(text.description)));
  if (handed_over) term.print_line(dim(color, "  brought the conversation with you"));
  // A task of blanks alone, such as "  ", trims to nothing and starts no turn.
  const std::string_view trimmed = utf8::trim(task);
  if (!trimmed.empty()) {
    term.print_line("");
    run_turn(state, term, std::string(trimmed));
  }
}

}  // namespace orvek::console
