#pragma once
// The Motion tools that draw: preview_motion writes the HTML preview (and
// opens it), render_motion exports the MP4 and refreshes the preview.
#include <atomic>
#include <filesystem>
#include <string>

#include "base/json.hpp"
#include "motion/mp4_export.hpp"

namespace orvek::motion {

std::string preview_motion_tool(const std::filesystem::path& root, const JsonValue& args);
std::string render_motion_tool(const std::filesystem::path& root, const JsonValue& args,
                               const ExportOptions& options = {});

}  // namespace orvek::motion
