#include "slash_surface.hpp"

#include <string>

#include "base/utf8.hpp"
#include "repl.hpp"
#include "terminal.hpp"

namespace orvek::console {

namespace {

constexpr std::size_t kHandoverEntries = 6;

struct SurfaceText {
  std::string_view name;
  std::string_view description;
};

SurfaceText surface_text(agent::AgentMode mode) {
  switch (mode) {
    case agent::AgentMode::Work: return {"Orvek Ziru Work", "documents, data, research"};
    case agent::AgentMode::Motion: return {"Orvek Ziru Motion", "ziru-native video"};
    default: return {"Orvek Ziru Build", "coding"};
  }
}

}  // namespace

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

void toggle_chat(ReplState& state, Terminal& term) {
  const bool color = term.color();
  const bool truecolor = term.truecolor();
  if (state.surface == agent::AgentMode::Chat) {
    state.surface = agent::AgentMode::Ziru;
    state.conversation_mode = agent::AgentMode::Ziru;
    term.print_line(accent(color, truecolor, "  back to Orvek Ziru Build — coding"));
    return;
  }
  state.surface = agent::AgentMode::Chat;
  state.chat_messages.clear();
  term.print_line(accent(color, truecolor, "  Orvek Ziru Chat — just a conversation"));
  term.print_line(dim(color, "  No files, no commands, nothing on this machine. It can look things up."));
  term.print_line(dim(color, "  /chat again to leave, or /build · /work · /motion."));
}

void switch_surface(ReplState& state, Terminal& term, agent::AgentMode mode, std::string_view task) {
  const bool color = term.color();
  const bool truecolor = term.truecolor();
  const agent::AgentMode old = state.surface;
  state.surface = mode;
  state.conversation_mode = mode;
  const SurfaceText text = surface_text(mode);
  term.print_line(accent(color, truecolor,
                         "  switched to " + std::string(text.name) + " — " + std::string(text.description)));
  if (old == agent::AgentMode::Chat && state.messages.empty()) {
    if (auto handover = chat_handover(state.chat_messages)) {
      state.messages.push_back(std::move(*handover));
      term.print_line(dim(color, "  brought the conversation with you"));
    }
  }
  const std::string_view trimmed = utf8::trim(task);
  if (!trimmed.empty()) {
    term.print_line("");
    run_turn(state, term, std::string(trimmed));
  }
}

}  // namespace orvek::console
