#pragma once
// What the console shows while an agent run works: the event sinks of the
// work surfaces and of chat, and the line that closes a work run.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/run_events.hpp"
#include "terminal.hpp"

namespace orvek::console {

// The display state of one build/work/Motion run, shared by the event sink,
// the permission prompt and the end line.
struct RunView {
  Terminal* terminal = nullptr;
  Spinner spinner;
  SteadyClock::time_point started = SteadyClock::now();
  std::string plan_progress;  // "2/5" once a plan arrived
  std::string status_text;
  std::string last_text;  // the latest reply rendered as markdown
  std::optional<protocol::GmailDraftRecord> draft;
  std::set<std::string> written_files;
  std::uint64_t lookups = 0;
};

// The status text an activity line leaves: the line without its leading
// symbol and blanks, or the whole trimmed line when nothing else remains.
std::string activity_status(std::string_view line);

// The sink of build/work/Motion runs. What a run spends the session counts.
void render_run_event(RunView& view, const protocol::AgentEvent& event);

// The sink of chat runs. The markdown state outlives the run so that the
// text printed after it continues an open code block.
struct ChatView {
  bool* in_code_block = nullptr;
  std::string buffer;
  Terminal* terminal = nullptr;
};
void render_chat_event(ChatView& view, const protocol::AgentEvent& event);

// The end line's details: files, lookups (or "nothing changed"), plan,
// elapsed time and cost, unstyled.
std::vector<std::string> run_end_details(const RunView& view, double elapsed_seconds, double cost);

// Stops the spinner and prints the end line of a run.
void print_run_end(RunView& view, bool ok, bool paused, double cost);

}  // namespace orvek::console
