#pragma once
// The bodies of the threads that carry a request: an agent run through the
// session controller both programs share, and a plain chat reply streamed
// without tools through the same controller.
#include "conversation_state.hpp"
#include "session/controller.hpp"

namespace orvek::desktop::conversation {

inline constexpr std::string_view kChatSystemPrompt =
    "You are Orvek Ziru, an expert software-engineering assistant embedded in a local coding tool. Be concise, "
    "correct, and concrete. When you reference code, cite the file path.";
inline constexpr std::uint64_t kChatMaxTokens = 2048;
inline constexpr std::uint64_t kChatContextBudget = 6000;

// The desktop's session controller: a checkpoint before every run, and the
// settings' budget caps.
const session::SessionController& desktop_session();

// What the run's thread does before the run, in this order: reads the
// attachments and takes the checkpoint (the session's preparation, under the
// job's lock of the folder's git), runs the job's hook, and lists the
// project's files. One Prepared message tells the window.
session::PreparedRun prepare_agent_run(const session::SessionController& controller, AgentRunJob& job);

// Prepares the job's run, then the session runs it, its events and
// questions crossing the job's channels; then what it spent and exactly one
// Finished, Paused or Failed follow. The run's cancel flag kills the model
// request and every command the run started.
void run_agent_thread(const session::SessionController& controller, AgentRunJob job);

// A notice if attachments could not be read, deltas as the reply arrives,
// then Done with the usage or Error.
void chat_thread(PlainChatJob job);

// The plain chat's system prompt, with the project's most relevant files for
// the request when `with_context` is set and an index can be built.
std::string chat_system_prompt(const std::filesystem::path& root, std::string_view request, bool with_context);

}  // namespace orvek::desktop::conversation
