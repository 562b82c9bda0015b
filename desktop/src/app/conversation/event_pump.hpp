#pragma once
// Once per frame: every message the agent-run thread queued since the last
// frame applied to the conversation state, then the file tree and the editor
// kept in step with what the run wrote. Never waits.
#include "conversation_state.hpp"

namespace orvek::desktop::conversation {

inline constexpr std::uintmax_t kPreviewLimit = 524'288;  // bytes
inline constexpr std::chrono::milliseconds kTreeRefreshEvery{400};

void pump_agent_events(ConversationState& state, ConversationHost& host);

// On the reload's thread: of the tree's files below the scan's folder, those
// that were not there at the run's start and are not listed yet, with the
// text the created-files panel shows for each.
std::vector<CreatedFile> find_run_files(const RunFileScan& scan, const std::vector<TreeFile>& files);
// On the window's thread, when a run's reload arrives: the files it made
// (the summary of a run that has ended counts them too, and its status line
// then points at the Diff tab).
void take_run_files(ConversationState& state, ConversationHost& host, std::vector<CreatedFile> found);

// What the created-files panel shows for a file: its text, or a bracketed
// reason it shows none.
struct Preview {
  enum Kind { Text, TooLarge, Binary, Unreadable } kind;
  std::string text;
};
Preview read_preview(const std::filesystem::path& path);
// The preview's text, for a file the run made by other means than a write
// tool (a command).
std::string preview_text(const std::filesystem::path& path);

}  // namespace orvek::desktop::conversation
