#pragma once
// The interactive session: reads the user's lines, hands slash commands to
// the slash handler and everything else to one agent run, keeps the history
// and the conversation across program starts.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"
#include "config/settings.hpp"
#include "session/controller.hpp"
#include "session/session_state.hpp"
#include "history.hpp"
#include "line_editor.hpp"

namespace orvek::console {

class Terminal;

// The session core's state, and where the console reads and writes.
struct ReplState : session::SessionState {
  // Where a run reads the permission prompt's answers (none: the input
  // ended or failed) and writes its refusals and errors. The session points
  // them at its own input and streams; left empty, a run uses standard input,
  // output and error.
  std::function<std::optional<std::string>()> read_answer;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  // The settings' ask-permission switch as it stands now, read before every
  // run, so a change made elsewhere (the desktop's Settings) counts from the
  // next run. Left empty, the switch loaded with the session stands.
  std::function<bool()> ask_permission_now;
};

// Why a request did not start, as the console says it.
std::string refusal_text(const session::Refusal& refusal);

// Writes the state's messages as the conversation of the surface they belong
// to (`conversation_mode`), keeping the transcript and created files already
// in the file. Failures are dropped.
void save_repl_session(const ReplState& state);

// When the project's state folder is a link or no folder, says so and what to
// do: nothing of the session is saved until the user has.
void print_state_folder_refusal(const std::filesystem::path& project_root, Terminal& term);

// One request on the current surface; returns when it is over.
void run_turn(ReplState& state, Terminal& term, const std::string& text);

// What the session works with; the program passes the real terminal.
struct ReplIo {
  LineEditor* editor = nullptr;
  History* history = nullptr;
  std::filesystem::path history_path;
  std::istream* answers = nullptr;  // the "stop them?" answer
  // The permission prompt's answers; empty reads `answers`.
  std::function<std::optional<std::string>()> read_answer;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  // Clears the screen for a fresh start, when both ends are terminals.
  std::function<void()> clear_screen;
};

// The session over given parts, for tests.
void run_session(ReplState& state, Terminal& term, ReplIo& io);

// The session on the real terminal, for the project folder.
void run_repl(const std::filesystem::path& project_root);

}  // namespace orvek::console
