/*
 * Moves a session between its surfaces and carries a chat into the work conversation. toggle_chat
 * and switch_surface change state.surface; switch_surface also asks chat_handover for a message
 * when Chat is left with no work conversation yet. That message joins state.messages as an
 * ordinary user message, so the next work run takes it in its history.
 */
#include "session/surfaces.hpp"

#include <string>
#include <variant>

#include "base/utf8.hpp"

namespace orvek::session {

namespace {

constexpr std::size_t kHandoverEntries = 6;

}  // namespace

SurfaceText surface_text(protocol::AgentMode mode) {
  switch (mode) {
    case protocol::AgentMode::Work: return {"Orvek Ziru Work", "documents, data, research"};
    case protocol::AgentMode::Motion: return {"Orvek Ziru Motion", "ziru-native video"};
    default: return {"Orvek Ziru Build", "coding"};
  }
}

std::optional<protocol::AgentMessage> chat_handover(const std::vector<protocol::AgentMessage>& chat) {
  std::vector<std::string> entries;
  for (const auto& message : chat) {
    std::string_view prefix;
    std::string_view text;
    if (const auto* user = std::get_if<protocol::UserText>(&message)) {
      prefix = "They asked: ";
      text = user->text;
    } else if (const auto* with_images = std::get_if<protocol::UserWithImages>(&message)) {
      prefix = "They asked: ";
      text = with_images->text;
    } else if (const auto* assistant = std::get_if<protocol::AssistantTurn>(&message)) {
      prefix = "You answered: ";
      text = assistant->text;
    } else {
      continue;
    }
    text = utf8::trim(text);
    // Blank turns are dropped before counting, so they do not use up one of the kHandoverEntries
    // places.
    if (text.empty()) continue;
    entries.push_back(std::string(prefix) + std::string(text));
  }
  if (entries.empty()) return std::nullopt;
  // With 8 entries, from is 2 and entries 2 to 7 are kept; with 6 or fewer it is 0 and all are
  // kept.
  const std::size_t from = entries.size() > kHandoverEntries ? entries.size() - kHandoverEntries : 0;
  std::string body =
      "Context — this came out of a conversation we just had. Do not summarise it back to me; use it.\n\n";
  for (std::size_t i = from; i < entries.size(); ++i) {
    if (i > from) body += "\n\n";
    body += entries[i];
  }
  return protocol::AgentMessage{protocol::UserText{std::move(body)}};
}

ChatToggle toggle_chat(SessionState& state) {
  if (state.surface == protocol::AgentMode::Chat) {
    state.surface = protocol::AgentMode::Ziru;
    state.conversation_mode = protocol::AgentMode::Ziru;
    return ChatToggle::Left;
  }
  // conversation_mode is left as it is, so `messages` stays tied to its own file during the chat.
  state.surface = protocol::AgentMode::Chat;
  state.chat_messages.clear();
  return ChatToggle::Entered;
}

bool switch_surface(SessionState& state, protocol::AgentMode mode) {
  // Read before the surface is overwritten, since the handover depends on where the switch
  // started.
  const protocol::AgentMode old = state.surface;
  state.surface = mode;
  state.conversation_mode = mode;
  if (old != protocol::AgentMode::Chat || !state.messages.empty()) return false;
  auto handover = chat_handover(state.chat_messages);
  if (!handover) return false;
  state.messages.push_back(std::move(*handover));
  return true;
}

}  // namespace orvek::session
