#pragma once
// Stopping, ending and summing up an agent run on the window's side, the
// permission prompt's answer, New chat, Stop and Continue, and the plain
// chat drain.
#include "conversation_state.hpp"

namespace orvek::desktop::conversation {

inline constexpr std::string_view kPermissionTitle = "🔐 Permission needed";
inline constexpr std::string_view kPermissionIntro = "The agent wants to:";
inline constexpr std::string_view kPermissionNote = "Deny lets the agent try another approach — the run won't die.";
inline constexpr std::string_view kAllowButton = "✓ Allow";
inline constexpr std::string_view kAllowAllButton = "✓✓ Allow all this run";
inline constexpr std::string_view kAllowAllTooltip = "Don't ask again until this run ends";
inline constexpr std::string_view kDenyButton = "✕ Deny";
inline constexpr std::string_view kNewChatButton = "New chat";
inline constexpr std::string_view kNewChatTooltip = "Stop any running agent and start a fresh conversation";
inline constexpr std::string_view kNewChatStoppedStatus = "Agent stopped — a new chat has started.";
// A finished run's status line points at the Diff tab only when the run
// changed files of the project the Ziru screen shows, where that tab is.
inline constexpr std::string_view kFinishedStatus = "Agent finished.";
inline constexpr std::string_view kFinishedReviewStatus = "Agent finished — review changes in the Diff tab.";
inline constexpr std::string_view kStopButton = "⏹ Stop";
inline constexpr std::string_view kStopTooltip = "Halt the agent at the next step (you can Continue after)";
inline constexpr std::string_view kContinueButton = "▶ Continue";
inline constexpr std::string_view kContinueTooltip = "Resume the agent from where it paused";
inline constexpr std::string_view kContextCheckbox = "Include project context";
inline constexpr std::string_view kAgentCheckbox = "Agent · write files";
inline constexpr std::string_view kAgentCheckboxTooltip =
    "Turn the request into real files written into the current project.";
inline constexpr std::string_view kCreatedFilesEmpty =
    "Turn on Agent mode and Build. Every file the agent writes appears here live — click one to preview exactly what "
    "it wrote.";

// One model turn of the request in flight, at the price the session gave it:
// shown on top of the session's totals until the request ends.
void count_turn(ConversationState& state, const protocol::TokenUsage& usage, double dollars);
// The request's end: what it spent joins the session's totals and today's
// spending, and nothing is in flight any more.
void settle_run_usage(ConversationState& state, const protocol::TokenUsage& tokens, double dollars);

// Asks a live run to stop (it ends paused at its next step) and answers a
// waiting permission request with Deny.
void stop_agent(ConversationState& state, ConversationHost& host);
// Ends the run on the window's side; idempotent.
void finish_agent_run(ConversationState& state);
void record_run_summary(ConversationState& state, ConversationHost& host, bool finished);
// The summary's files and lines: those of the created files the last run
// wrote or made (`run_files`), not what earlier runs of the conversation made.
void count_run_files(const ConversationState& state, RunSummary& summary);

// The permission prompt's answer: sent to the waiting run, request cleared.
void answer_permission(ConversationState& state, ConversationHost& host, ApprovalAnswer answer);

// Which run button the controls show.
enum class RunButton { None, Stop, Continue };
RunButton run_button(const ConversationState& state);
void new_chat(ConversationState& state, ConversationHost& host);
void stop_clicked(ConversationState& state, ConversationHost& host);
void continue_clicked(ConversationState& state, ConversationHost& host);

// Seconds since the run started, for the thinking line (0 when unknown).
float elapsed_seconds(const ConversationState& state, Clock::time_point now);

// The request in flight is let go (New chat, Stop of a plain reply): what
// it spent so far joins today's spending now, what it spends from here on
// when its thread ends (take_late_spend); its messages reach nobody.
void let_request_go(ConversationState& state);
void take_late_spend(ConversationState& state);

// Drains the plain chat reply without waiting.
void pump_chat_events(ConversationState& state, ConversationHost& host);

// "🗺 Plan — 2/5 done" and "Files created (3)", "· 12 lines".
std::string plan_heading(const protocol::Plan& plan);
std::string created_files_heading(std::size_t count);
std::string created_file_lines(std::string_view contents);

}  // namespace orvek::desktop::conversation
