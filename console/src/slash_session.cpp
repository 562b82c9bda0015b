/*
 * Prints what two session commands do and leaves the state changes themselves to the session
 * library. Both work on the shared ReplState: one lists the conversation files before they are
 * deleted, the other resolves a folder before the session moves to it. File names and the folder
 * path lose their control sequences before they are shown.
 */
#include "slash_session.hpp"

#include <variant>

#include "repl.hpp"
#include "session/conversations.hpp"
#include "session/folder.hpp"
#include "session/presence.hpp"
#include "slash_project.hpp"
#include "base/join.hpp"
#include "terminal.hpp"

namespace orvek::console {

std::string fresh_start(ReplState& state, Terminal& term) {
  // Deleting stored conversations is not undoable: name them first.
  const auto files = session::existing_conversation_files(state.project_root);
  const std::string names = strip_control_sequences(join(files, ", "));
  if (!files.empty()) term.print_line(dim(term.color(), "  deleting " + names));
  // The files had to be listed before this call, because once they are deleted their names can't
  // be read from disk.
  const session::FreshStart done = session::fresh_start(state);

  std::string message =
      done.cleared > 0 ? "  fresh start — cleared " + std::to_string(done.cleared) + " messages" : "  fresh start";
  // A failed delete replaces the "deleted" line, since some of the named files may remain.
  if (!done.deleted.ok()) {
    message += "\n  could not delete every conversation file: " + strip_control_sequences(done.deleted.error());
  } else if (!files.empty()) {
    message += "\n  deleted " + names;
  }
  return message;
}

bool change_folder(ReplState& state, Terminal& term, std::string_view arg,
                   const std::function<const char*(const char*)>& getenv) {
  const bool color = term.color();
  const bool truecolor = term.truecolor();
  auto target = resolve_cd_target(state.project_root, arg, getenv);
  // Returning before move_to_folder keeps a refused folder from touching the session.
  if (auto* problem = std::get_if<CdProblem>(&target)) {
    term.print_line(red(color, truecolor, problem->line));
    return false;
  }
  const std::filesystem::path folder = std::get<std::filesystem::path>(std::move(target));
  const bool another_session = session::move_to_folder(state, folder);

  term.print_line("  " + accent(color, truecolor, "▸") + " " + bold(color, strip_control_sequences(folder.string())));
  term.print_line(dim(color, picked_up_text(state.messages.size())));
  if (another_session) term.print_line(yellow(color, truecolor, "  " + session::another_session_text()));
  print_state_folder_refusal(folder, term);
  return true;
}

}  // namespace orvek::console
