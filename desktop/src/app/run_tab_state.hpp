#pragma once
// The Run tab: the start command and preview address as typed, the running
// apps, the screen captures, one app's log and the last action's reply.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process/background.hpp"

namespace orvek::desktop {

// The Run tab's apps and captures as read for the project `root`, with the
// start command it suggests, after an action whose reply is `message` (none
// for a plain refresh, which leaves the reply line as it is).
struct RunTabResult {
  std::string root;
  std::optional<std::string> message;
  std::vector<process::RunningApp> apps;
  std::vector<std::filesystem::path> screenshots;
  std::string start_suggestion;
};
// An app's log as read for the Run tab's log view.
struct RunLogResult {
  std::string root;
  std::uint32_t pid = 0;
  std::string text;
};

struct RunTabState {
  std::string start_command_input, preview_url, app_log_text, screenshot_message;
  // The start command the project suggests, as the last refresh found it for
  // the folder `first`; the Run tab fills an empty command field with it.
  std::pair<std::string, std::string> start_suggestion;
  std::optional<std::uint32_t> log_pid;
  std::vector<std::filesystem::path> screenshots;
  std::vector<process::RunningApp> running_apps;
};

}  // namespace orvek::desktop
