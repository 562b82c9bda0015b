/*
 * Checks how a session moves between Chat and the other surfaces, and what text goes along. The
 * switching tests start from a fresh SessionState, drive it through toggle_chat and
 * switch_surface, then read the surface, conversation_mode and the two separate lists, messages
 * and chat_messages. What crosses over is a single user message built from the chat, so its whole
 * text is compared. Usage totals are tested on their own.
 */
#include "session/surfaces.hpp"

#include <gtest/gtest.h>

#include "session/session_state.hpp"

namespace orvek::session {
namespace {

using protocol::AgentMessage;
using protocol::AgentMode;

// Another kind of message yields a marker text, so a wrong kind shows up as a failed comparison
// instead of a null dereference.
std::string user_text(const AgentMessage& message) {
  const auto* user = std::get_if<protocol::UserText>(&message);
  return user == nullptr ? std::string("(not user text)") : user->text;
}

constexpr std::string_view kHead =
    "Context — this came out of a conversation we just had. Do not summarise it back to me; use it.\n\n";

TEST(SessionSurfaces, LeavingChatForWorkCarriesTheChatOverOnce) {
  SessionState state;
  EXPECT_EQ(toggle_chat(state), ChatToggle::Entered);
  EXPECT_EQ(state.surface, AgentMode::Chat);
  // Four entries give only two parts in the hand-over: the question is trimmed, and the tool
  // results and the blank question add nothing.
  state.chat_messages = {protocol::UserText{"  what is a monad?  "}, protocol::AssistantTurn{"A burrito.", {}},
                         protocol::ToolResults{{}}, protocol::UserText{"   "}};

  EXPECT_TRUE(switch_surface(state, AgentMode::Work));
  EXPECT_EQ(state.surface, AgentMode::Work);
  EXPECT_EQ(state.conversation_mode, AgentMode::Work);
  ASSERT_EQ(state.messages.size(), 1u);
  EXPECT_EQ(user_text(state.messages[0]),
            std::string(kHead) + "They asked: what is a monad?\n\nYou answered: A burrito.");
  EXPECT_EQ(state.chat_messages.size(), 4u) << "the chat itself is kept";

  // Switching again (not from Chat), or leaving Chat onto a conversation
  // that already has messages, carries nothing.
  EXPECT_FALSE(switch_surface(state, AgentMode::Motion));
  EXPECT_EQ(toggle_chat(state), ChatToggle::Entered);
  EXPECT_TRUE(state.chat_messages.empty()) << "every Chat visit starts a new conversation";
  state.chat_messages = {protocol::UserText{"more"}};
  // The work conversation still holds the message carried over by the first switch, so this chat
  // is not added and the count stays at one.
  EXPECT_FALSE(switch_surface(state, AgentMode::Ziru));
  EXPECT_EQ(state.messages.size(), 1u);
}

TEST(SessionSurfaces, ChatToggleReturnsToBuildAndKeepsTheChat) {
  SessionState state;
  state.surface = AgentMode::Work;
  state.conversation_mode = AgentMode::Work;
  ASSERT_EQ(toggle_chat(state), ChatToggle::Entered);
  EXPECT_EQ(state.conversation_mode, AgentMode::Work) << "Chat never owns the work conversation's file";
  state.chat_messages = {protocol::UserText{"hi"}};
  // Leaving by the toggle lands on Ziru even though this visit began in Work.
  EXPECT_EQ(toggle_chat(state), ChatToggle::Left);
  EXPECT_EQ(state.surface, AgentMode::Ziru);
  EXPECT_EQ(state.conversation_mode, AgentMode::Ziru);
  EXPECT_EQ(state.chat_messages.size(), 1u);
}

TEST(SessionSurfaces, HandOverKeepsTheLastSixEntriesOldestFirst) {
  std::vector<AgentMessage> chat;
  // Eight rounds make sixteen entries, q0 to a7; the last six are q5 to a7.
  for (int i = 0; i < 8; ++i) {
    chat.push_back(protocol::UserText{"q" + std::to_string(i)});
    chat.push_back(protocol::AssistantTurn{"a" + std::to_string(i), {}});
  }
  auto handover = chat_handover(chat);
  ASSERT_TRUE(handover);
  EXPECT_EQ(user_text(*handover), std::string(kHead) +
                                      "They asked: q5\n\nYou answered: a5\n\nThey asked: q6\n\nYou answered: "
                                      "a6\n\nThey asked: q7\n\nYou answered: a7");
  // A chat with only blank text gives no message at all, not a heading with nothing under it.
  EXPECT_FALSE(chat_handover({protocol::UserText{" "}, protocol::AssistantTurn{"", {}}}));
}

TEST(SessionSurfaces, UsageTotalsAddUp) {
  SessionState state;
  add_usage(state, 0.5, {10, 20, 30, 40});
  add_usage(state, 0.25, {1, 2, 3, 4});
  EXPECT_DOUBLE_EQ(state.session_cost, 0.75);
  EXPECT_EQ(usage_totals(state), (protocol::TokenUsage{11, 22, 33, 44}));
}

}  // namespace
}  // namespace orvek::session
