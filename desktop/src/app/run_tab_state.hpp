#pragma once
// The Run tab: the start command and preview address as typed, the running
// apps, the screen captures, one app's log and the last action's reply.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process/background.hpp"

namespace orvek::desktop {

// A Run tab action's reply with the apps and captures as they are after it.
struct RunTabResult {
  std::string message;
  std::vector<process::RunningApp> apps;
  std::vector<std::filesystem::path> screenshots;
};

struct RunTabState {
  std::string start_command_input, preview_url, app_log_text, screenshot_message;
  std::optional<std::uint32_t> log_pid;
  std::vector<std::filesystem::path> screenshots;
  std::vector<process::RunningApp> running_apps;
};

}  // namespace orvek::desktop
