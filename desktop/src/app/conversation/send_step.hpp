#pragma once
// The one way the desktop starts model work: the composer's text and
// attachments turned, through the session controller, into an agent run or
// a plain chat reply on a thread of its own, or refused with a notice above
// the composer.
#include <functional>

#include "conversation_state.hpp"

namespace orvek::desktop::conversation {

inline constexpr std::string_view kNoProviderNotice = "No active provider — set one in Settings.";
inline constexpr std::string_view kNoKeyNotice = "The active provider has no API key — add one in Settings.";
inline constexpr std::string_view kCheckpointNote =
    "🔖 Checkpointed your current changes before starting — roll back any time from the Diff tab.";

// `after_checkpoint`, when given, changes the folder once the run has been
// admitted and its checkpoint taken, just before the agent run starts (a
// workflow's starter files), so the checkpoint keeps what the user had there.
// A request that is refused, or a plain chat reply, never calls it.
void send_message(ConversationState& state, ConversationHost& host,
                  const std::function<void()>& after_checkpoint = {});

// The file names of the attachments, in order; a path without one adds none.
std::vector<std::string> attachment_file_names(const std::vector<std::filesystem::path>& attachments);

}  // namespace orvek::desktop::conversation
