/*
 * Carries one request through a session's state in three calls: prepare_run has it admitted and
 * made ready, run_request lends the run its conversation and takes the result back, and
 * finish_turn settles the state once the reply has been shown. A refusal ends the path after the
 * first call, with the conversation untouched.
 */
#include "session/run.hpp"

#include "base/utf8.hpp"
#include "session/conversations.hpp"

namespace orvek::session {

std::variant<PreparedRun, Refusal> prepare_run(const SessionController& controller, SessionState& state,
                                               std::string text, std::atomic<bool>& cancel) {
  // Copied here, because the text itself is moved into the request below.
  state.last_request = text;
  const Spend spent{.conversation = state.session_cost};
  Admission admission = controller.admit(state.settings, spent);
  if (auto* refusal = std::get_if<Refusal>(&admission)) return std::move(*refusal);
  // The conversation joins the run when it starts (run_request), so a
  // prepared run that never starts leaves it in place.
  return controller.prepare(state.settings, std::get<Admitted>(admission),
                            SendRequest{.text = std::move(text), .mode = state.surface,
                                        .folder = state.project_root, .spent = spent},
                            cancel);
}

RunEnd run_request(const SessionController& controller, SessionState& state, PreparedRun prepared,
                   const RunPorts& ports) {
  const bool chat = prepared.request.mode == protocol::AgentMode::Chat;
  std::vector<protocol::AgentMessage>& conversation = chat ? state.chat_messages : state.messages;
  prepared.request.history = std::move(conversation);
  // Moving from a vector leaves its contents unspecified, so it is emptied explicitly.
  conversation.clear();
  RunEnd end = controller.run(std::move(prepared), ports);
  conversation = std::move(end.outcome.messages);
  end.outcome.messages.clear();
  // A chat run leaves the flag alone, so a work run paused earlier stays paused.
  if (!chat) state.paused = end.outcome.paused;
  add_usage(state, end.cost, end.tokens);
  return end;
}

void finish_turn(SessionState& state) {
  state.awaiting_answer = ends_with_question(state.last_reply);
  if (state.surface != protocol::AgentMode::Chat) (void)save_session_conversation(state);
}

bool ends_with_question(std::string_view reply) {
  const std::string_view trimmed = utf8::trim_end(reply);
  const std::size_t nl = trimmed.rfind('\n');
  // "Done.\nGo on?\n\n" is trimmed to end in "Go on?", which gives true; "Go on?\nDone." gives
  // false.
  const std::string_view last = utf8::trim_end(nl == std::string_view::npos ? trimmed : trimmed.substr(nl + 1));
  return !last.empty() && last.back() == '?';
}

}  // namespace orvek::session
