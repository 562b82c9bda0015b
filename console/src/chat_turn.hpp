#pragma once
// The two kinds of agent run a session line starts: a short read-only chat
// turn, and a work run on the build/work/Motion surfaces.
#include <atomic>
#include <string>

#include "config/provider_settings.hpp"

namespace orvek::console {

struct ReplState;
class Terminal;

// The chat surface's run: 24 steps, every call allowed, the built-in policy,
// the conversation kept in memory only.
void run_chat_turn(ReplState& state, Terminal& term, const config::ProviderSettings& provider,
                   const std::string& request, const std::atomic<bool>& cancel);

// A build/work/Motion run: 250 steps with self-review, the project's policy,
// the permission prompt, live lines and the end line; the conversation is
// saved afterwards.
void run_work_turn(ReplState& state, Terminal& term, const config::ProviderSettings& provider,
                   const std::string& request, const std::atomic<bool>& cancel);

}  // namespace orvek::console
