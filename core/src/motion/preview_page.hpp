#pragma once
// output/preview.html: one self-contained page that plays the whole video
// (every scene as SVG with its entry animations, a small player, live
// captions, a safe-area frame and download links for the videos beside it).
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

// Writes the page (whole, atomically) and answers its path, or the system's
// reason for failing to create output/ or write the file.
Result<std::filesystem::path> write_preview_html(const std::filesystem::path& root, const MotionProject& project);

// The page's text, as write_preview_html would write it.
std::string preview_html(const std::filesystem::path& root, const MotionProject& project);

// Names in `folder` (beneath `root`; the user's link to another folder of
// the project is followed, one that leads out is not read) whose extension
// is exactly "mp4", sorted byte-wise.
std::vector<std::string> list_output_videos(const std::filesystem::path& root, const std::filesystem::path& folder);

// A text as a double-quoted script string literal: quotes, backslashes and
// control characters escaped, and "<" written as \u003c so no text can end
// the script element.
std::string script_string(std::string_view text);

}  // namespace orvek::motion
