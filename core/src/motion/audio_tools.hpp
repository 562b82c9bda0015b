#pragma once
// Bringing the user's own audio into a video project: recordings matched to
// scenes by name or position, one clip for one scene, and a music bed.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "motion/media_tools.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

struct Recording {
  std::string stem;
  std::filesystem::path path;
};

// Audio files of a folder, sorted by stem byte-wise.
Result<std::vector<Recording>> list_recordings(const std::filesystem::path& folder);

struct VoiceoverResult {
  std::string scene;
  std::optional<std::string> audio;
  bool timed = false;
  bool attached_now = false;
  float duration = 0;
};

// Whether a recording's stem belongs to the scene at 1-based `position`.
bool recording_matches(const std::string& stem, const std::string& scene_id, std::size_t position);

// Attaches recordings of assets/audio to the scenes (in memory); neither
// loads nor saves.
Result<std::vector<VoiceoverResult>> import_voiceovers_tool(MotionProject& project,
                                                            const std::filesystem::path& root, bool replace);

// The import_voiceovers tool: load, import, save, report.
std::string import_voiceovers_reply(const std::filesystem::path& root, const JsonValue& args);
std::string voice_motion_tool(const std::filesystem::path& root, const JsonValue& args);
std::string music_motion_tool(const std::filesystem::path& root, const JsonValue& args);

}  // namespace orvek::motion
