#pragma once
// How the console shows the two kinds of agent run a session line starts: a
// short read-only chat turn, and a work run on the build/work/Motion
// surfaces. The session controller prepares and runs them; these print and
// put its questions to the user.
#include "session/controller.hpp"
#include "session/run.hpp"

namespace orvek::console {

struct ReplState;
class Terminal;

// The console's session controller: no checkpoint before a run and no
// budget caps (both are the desktop's).
const session::SessionController& console_session();

// The chat surface's run, its reply rendered as markdown as it streams.
void run_chat_turn(ReplState& state, Terminal& term, session::PreparedRun prepared);

// A build/work/Motion run: the permission prompt, live lines and the end line.
void run_work_turn(ReplState& state, Terminal& term, session::PreparedRun prepared);

}  // namespace orvek::console
