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
#include "history.hpp"
#include "line_editor.hpp"

namespace orvek::console {

class Terminal;

struct ReplState {
  config::Settings settings;
  std::filesystem::path project_root;
  std::vector<agent::AgentMessage> messages;  // the build/work/Motion conversation, saved
  std::string last_request;
  std::vector<agent::AgentMessage> chat_messages;  // the chat surface's, memory only
  std::string last_reply;
  double session_cost = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t cache_write_tokens = 0;
  bool paused = false;
  bool allow_all = false;
  bool awaiting_answer = false;
  agent::AgentMode surface = agent::AgentMode::Ziru;
  // Where a run reads the permission prompt's answers (none: the input
  // ended or failed) and writes its refusals and errors. The session points
  // them at its own input and streams; left empty, a run uses standard input,
  // output and error.
  std::function<std::optional<std::string>()> read_answer;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  // Which conversation file `messages` belongs to: the last of Build, Work
  // and Motion used (never Chat), so a folder change saves it where it came from.
  agent::AgentMode conversation_mode = agent::AgentMode::Ziru;
};

// Writes the state's messages as the conversation of the surface they belong
// to (`conversation_mode`), keeping the transcript and created files already
// in the file. Failures are dropped.
void save_repl_session(const ReplState& state);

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
