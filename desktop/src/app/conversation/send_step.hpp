#pragma once
// The one way the desktop starts model work: the composer's text and
// attachments turned, through the session controller, into an agent run or
// a plain chat reply on a thread of its own, or refused with a notice above
// the composer. Send only admits and queues the request and shows the
// user's line; reading the attachments, the checkpoint and the list of the
// project's files happen on the request's thread, which reports them before
// anything else.
#include <functional>

#include "conversation_state.hpp"

namespace orvek::desktop::conversation {

inline constexpr std::string_view kNoProviderNotice = "No active provider — set one in Settings.";
inline constexpr std::string_view kNoKeyNotice = "The active provider has no API key — add one in Settings.";

// `after_checkpoint`, when given, runs on the run's thread once its
// checkpoint is taken, just before the run starts (a workflow's starter
// files), so the checkpoint keeps what the user had there. A request that is
// refused, or a plain chat reply, never calls it.
void send_message(ConversationState& state, ConversationHost& host,
                  std::function<void(ui::Prepared&)> after_checkpoint = {});

// The file names of the attachments, in order; a path without one adds none.
std::vector<std::string> attachment_file_names(const std::vector<std::filesystem::path>& attachments);

}  // namespace orvek::desktop::conversation
