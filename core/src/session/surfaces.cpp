#include "session/surfaces.hpp"

#include <string>
#include <variant>

#include "base/utf8.hpp"

namespace orvek::session {

namespace {

constexpr std::size_t kHandoverEntries = 6;

}  // namespace

SurfaceText surface_text(agent::AgentMode mode) {
  switch (mode) {
    case agent::AgentMode::Work: return {"Orvek Ziru Work", "documents, data, research"};
    case agent::AgentMode::Motion: return {"Orvek Ziru Motion", "ziru-native video"};
    default: return {"Orvek Ziru Build", "coding"};
  }
}

std::optional<agent::AgentMessage> chat_handover(const std::vector<agent::AgentMessage>& chat) {
  std::vector<std::string> entries;
  for (const auto& message : chat) {
    std::string_view prefix;
    std::string_view text;
    if (const auto* user = std::get_if<agent::UserText>(&message)) {
      prefix = "They asked: ";
      text = user->text;
    } else if (const auto* with_images = std::get_if<agent::UserWithImages>(&message)) {
      prefix = "They asked: ";
      text = with_images->text;
    } else if (const auto* assistant = std::get_if<agent::AssistantTurn>(&message)) {
      prefix = "You answered: ";
      text = assistant->text;
    } else {
      continue;
    }
    text = utf8::trim(text);
    if (text.empty()) continue;
    entries.push_back(std::string(prefix) + std::string(text));
  }
  if (entries.empty()) return std::nullopt;
  const std::size_t from = entries.size() > kHandoverEntries ? entries.size() - kHandoverEntries : 0;
  std::string body =
      "Context — this came out of a conversation we just had. Do not summarise it back to me; use it.\n\n";
  for (std::size_t i = from; i < entries.size(); ++i) {
    if (i > from) body += "\n\n";
    body += entries[i];
  }
  return agent::AgentMessage{agent::UserText{std::move(body)}};
}

ChatToggle toggle_chat(SessionState& state) {
  if (state.surface == agent::AgentMode::Chat) {
    state.surface = agent::AgentMode::Ziru;
    state.conversation_mode = agent::AgentMode::Ziru;
    return ChatToggle::Left;
  }
  state.surface = agent::AgentMode::Chat;
  state.chat_messages.clear();
  return ChatToggle::Entered;
}

bool switch_surface(SessionState& state, agent::AgentMode mode) {
  const agent::AgentMode old = state.surface;
  state.surface = mode;
  state.conversation_mode = mode;
  if (old != agent::AgentMode::Chat || !state.messages.empty()) return false;
  auto handover = chat_handover(state.chat_messages);
  if (!handover) return false;
  state.messages.push_back(std::move(*handover));
  return true;
}

}  // namespace orvek::session
