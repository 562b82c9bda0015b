#pragma once
// One request of a session's state (the console's): the run of the current
// surface prepared by the controller, run with the surface's conversation,
// the conversation taken back and what the run spent added to the totals.
#include <atomic>
#include <string>
#include <string_view>
#include <variant>

#include "session/controller.hpp"
#include "session/session_state.hpp"

namespace orvek::session {

// What "continue" sends to a paused run.
inline constexpr std::string_view kResumeRequest = "Continue from where you left off.";

// Remembers `text` as the last request (so a retry repeats even a refused
// one), then admits it and prepares the run of the current surface in the
// session's folder.
std::variant<PreparedRun, Refusal> prepare_run(const SessionController& controller, SessionState& state,
                                               std::string text, std::atomic<bool>& cancel);

// Runs it with the surface's conversation and moves the conversation it
// hands back into the session (the outcome's messages are left empty), with
// the pause of a work run and the usage of any run.
RunEnd run_request(const SessionController& controller, SessionState& state, PreparedRun prepared,
                   const RunPorts& ports);

// After the front end has shown the outcome and set `last_reply`: notes
// whether the reply asked a question and saves the work conversation.
void finish_turn(SessionState& state);

// Whether the reply's last non-blank line ends with "?".
bool ends_with_question(std::string_view reply);

}  // namespace orvek::session
