#include "slash_session.hpp"

#include <system_error>
#include <variant>

#include "agent/plan.hpp"
#include "agent/session_files.hpp"
#include "config/state_dir.hpp"
#include "repl.hpp"
#include "slash_project.hpp"
#include "terminal.hpp"

namespace orvek::console {

namespace {

constexpr agent::AgentMode kAllModes[] = {agent::AgentMode::Ziru, agent::AgentMode::Work, agent::AgentMode::Motion,
                                          agent::AgentMode::Chat};

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += sep;
    out += item;
  }
  return out;
}

}  // namespace

Status save_conversation(const std::filesystem::path& folder, agent::AgentMode mode,
                         const std::vector<agent::AgentMessage>& messages) {
  if (mode == agent::AgentMode::Ziru) return agent::save_history_keeping_transcript(folder, messages);
  agent::AgentSession session = agent::load_session(folder, mode);
  session.messages = messages;
  return agent::save_session(folder, mode, session);
}

std::vector<std::string> existing_conversation_files(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto mode : kAllModes) {
    const auto path = agent::session_file_path(folder, mode);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) out.push_back(path.lexically_relative(folder).generic_string());
  }
  return out;
}

std::string fresh_start(ReplState& state, Terminal& term) {
  const std::size_t count = state.messages.size() + state.chat_messages.size();
  state.messages.clear();
  state.chat_messages.clear();
  state.last_reply.clear();
  state.awaiting_answer = false;
  state.paused = false;

  agent::reset_plan(state.project_root);
  // Deleting stored conversations is not undoable: name them first.
  const auto files = existing_conversation_files(state.project_root);
  const std::string names = strip_control_sequences(join(files, ", "));
  if (!files.empty()) term.print_line(dim(term.color(), "  deleting " + names));
  const Status deleted = agent::delete_all_sessions(state.project_root);
  (void)agent::save_history_keeping_transcript(state.project_root, state.messages);

  std::string message = count > 0 ? "  fresh start — cleared " + std::to_string(count) + " messages" : "  fresh start";
  if (!deleted.ok()) {
    message += "\n  could not delete every conversation file: " + strip_control_sequences(deleted.error());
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
  if (auto* problem = std::get_if<CdProblem>(&target)) {
    term.print_line(red(color, truecolor, problem->line));
    return false;
  }
  const std::filesystem::path folder = std::get<std::filesystem::path>(std::move(target));

  // The conversation goes back to its own mode's file, so a Work
  // conversation never replaces the folder's main one.
  const agent::AgentMode mode = state.conversation_mode;
  (void)save_conversation(state.project_root, mode, state.messages);

  state.project_root = folder;
  state.messages = agent::load_session(folder, mode).messages;
  state.paused = false;
  state.last_reply.clear();
  state.awaiting_answer = false;
  // What the user allowed in one folder is no licence for the next.
  state.allow_all = false;

  term.print_line("  " + accent(color, truecolor, "▸") + " " + bold(color, strip_control_sequences(folder.string())));
  term.print_line(dim(color, picked_up_text(state.messages.size())));
  return true;
}

}  // namespace orvek::console
