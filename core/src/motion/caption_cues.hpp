#pragma once
// Reading the video's caption cues (captions/captions.json) for drawing: the
// preview shows them live and the export burns them into stills. Any fault
// in the file reads as a video without captions.
#include <filesystem>
#include <string>
#include <vector>

namespace orvek::motion {

struct CaptionCue {
  float start = 0;
  float end = 0;
  std::string text;
};

// The cues in stored order; empty when the file is missing, unreadable or
// malformed anywhere.
std::vector<CaptionCue> load_caption_cues(const std::filesystem::path& root);
std::vector<CaptionCue> read_caption_cues_text(std::string_view text);

}  // namespace orvek::motion
