#pragma once
// The bodies of the threads that carry a request: an agent run over the
// core's run loop (the console's providers, tools, checkpoints and policy),
// and a plain chat reply streamed without tools.
#include "agent/run_loop.hpp"
#include "conversation_state.hpp"

namespace orvek::desktop::conversation {

inline constexpr std::string_view kChatSystemPrompt =
    "You are Orvek Ziru, an expert software-engineering assistant embedded in a local coding tool. Be concise, "
    "correct, and concrete. When you reference code, cite the file path.";
inline constexpr std::uint64_t kChatMaxTokens = 2048;
inline constexpr std::uint64_t kChatContextBudget = 6000;

// One run_agent call (step cap 250, self-review on), then exactly one
// Finished, Paused or Failed. The run's cancel flag kills the model request
// and every command the run started.
void run_agent_thread(AgentRunJob job);
void run_agent_thread_with(const agent::RunServices& services, AgentRunJob job);

// Deltas as the reply arrives, then Done with the usage or Error.
void chat_thread(PlainChatJob job);

// The plain chat's system prompt, with the project's most relevant files for
// the request when `with_context` is set and an index can be built.
std::string chat_system_prompt(const std::filesystem::path& root, std::string_view request, bool with_context);

}  // namespace orvek::desktop::conversation
