#pragma once
// Capturing the whole screen into the project's state folder, and listing
// those captures.
#include <filesystem>
#include <string>
#include <vector>

namespace orvek::host {

// The folder the captures go to: <root>/.orvek-ziru/screenshots.
std::filesystem::path screenshot_dir(const std::filesystem::path& project_root);

// "saved screenshot to {path}" or "error: {reason}".
std::string take_screenshot(const std::filesystem::path& project_root);

// The captures' paths, newest first; empty when there are none.
std::vector<std::filesystem::path> list_screenshots(const std::filesystem::path& project_root);

}  // namespace orvek::host
