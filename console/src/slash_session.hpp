#pragma once
// Session commands that move the conversation between files: a fresh start
// (/new) and a change of project folder (/cd).
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"
#include "base/result.hpp"

namespace orvek::console {

struct ReplState;
class Terminal;

// Writes `messages` to the mode's conversation file of `folder`, keeping the
// transcript and created files already stored there.
Status save_conversation(const std::filesystem::path& folder, agent::AgentMode mode,
                         const std::vector<agent::AgentMessage>& messages);

// The conversation files of `folder` that exist, relative to it, in mode order.
std::vector<std::string> existing_conversation_files(const std::filesystem::path& folder);

// /new: names the conversation files it deletes, empties the conversations,
// deletes the plan and the files, writes the empty conversation, and returns
// the message to show after the screen is cleared.
std::string fresh_start(ReplState& state, Terminal& term);

// /cd with a non-empty argument: moves the session to the folder, saving the
// conversation for the folder being left and picking up the new folder's.
// "Allow all" does not carry over to the new folder. `getenv` reads HOME,
// then USERPROFILE. False when the folder was refused (nothing changed).
bool change_folder(ReplState& state, Terminal& term, std::string_view arg,
                   const std::function<const char*(const char*)>& getenv);

}  // namespace orvek::console
