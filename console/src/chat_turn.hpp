#pragma once
// How the console shows the two kinds of agent run a session line starts: a
// short read-only chat turn, and a work run on the build/work/Motion
// surfaces. The session core builds and runs them; these print.
#include "session/run.hpp"

namespace orvek::console {

struct ReplState;
class Terminal;

// The chat surface's run, its reply rendered as markdown as it streams.
void run_chat_turn(ReplState& state, Terminal& term, session::RunRequest request);

// A build/work/Motion run: the permission prompt, live lines and the end line.
void run_work_turn(ReplState& state, Terminal& term, session::RunRequest request);

}  // namespace orvek::console
