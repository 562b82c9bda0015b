#pragma once
// A video's captions: the cue track, its file captions/captions.json (the one
// the system reads back) and the SubRip copy captions/captions.srt written
// beside it for people and other programs; plus the two ways a track is made,
// from the scenes' narration lines or from SubRip text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

// Times are seconds on the video's timeline, kept in single precision all the
// way to the files. Nothing orders or checks them: cues are kept as given.
struct Caption {
  float start = 0;
  float end = 0;
  std::string text;
};

struct CaptionTrack {
  std::vector<Caption> cues;
};

// The track of captions/captions.json; a missing or malformed file is the
// empty track (a video without captions).
CaptionTrack load_captions(const std::filesystem::path& project_root);
// Writes captions.json, then (only when that worked) captions.srt.
Status save_captions(const std::filesystem::path& project_root, const CaptionTrack& track);

std::string captions_json(const CaptionTrack& track);
std::optional<CaptionTrack> read_captions_json(std::string_view text);
std::string write_srt(const CaptionTrack& track);
// "HH:MM:SS,mmm", clamped at zero, hours not wrapped.
std::string srt_time(float seconds);

// Narration phrases are closed once they would pass this many characters.
inline constexpr std::size_t kPhraseLimit = 42;

// One cue per phrase of each narrated scene, timed by the phrase's share of
// its scene's characters; scenes without narration still take their time.
CaptionTrack captions_from_narration(const MotionProject& project);
CaptionTrack parse_srt(std::string_view text);
std::optional<float> parse_srt_time(std::string_view text);

// The caption_motion tool: cues from the "srt" argument when it is a string
// that is not blank, else from the narration; saved only when there are cues.
std::string caption_motion_tool(const std::filesystem::path& root, const JsonValue& args);

}  // namespace orvek::motion
