#pragma once
// Bringing the user's own audio into a video project: recordings matched to
// scenes by name or position, one clip for one scene, and a music bed.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "motion/media_tools.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

// The tools' read rule, handed down: the file a call names, as the path to
// open, or why it may not be read (only the project, its linked
// repositories and attached files; never the settings folder).
using ReadRule = std::function<Result<std::filesystem::path>(std::string_view path)>;

// The file a call names, to be brought in as an audio clip: refused when
// the read rule refuses it, when it does not exist, or when ffprobe finds no
// sound in it (or is missing).
Result<std::filesystem::path> audio_to_import(const ReadRule& may_read, std::string_view path);

struct Recording {
  std::string stem;
  std::filesystem::path path;
};

// Audio files of `folder` (beneath `root`; the user's link to another folder
// of the project is followed, one that leads out is refused and named),
// sorted by stem byte-wise. The error is whole: it names the folder.
Result<std::vector<Recording>> list_recordings(const std::filesystem::path& root, const std::filesystem::path& folder);

struct VoiceoverResult {
  std::string scene;
  std::optional<std::string> audio;
  bool timed = false;
  bool attached_now = false;
  float duration = 0;
};

// Whether a recording's stem belongs to the scene at 1-based `position`.
bool recording_matches(const std::string& stem, const std::string& scene_id, std::size_t position);

struct VoiceoverImport {
  std::vector<VoiceoverResult> scenes;
  // Why recordings that matched a scene were not taken, one text each.
  std::vector<std::string> refused;
};

// Attaches recordings of assets/audio to the scenes (in memory); neither
// loads nor saves. A recording is taken only when `may_read` allows it and
// it is audio.
Result<VoiceoverImport> import_voiceovers_tool(MotionProject& project, const std::filesystem::path& root,
                                               bool replace, const ReadRule& may_read);

// The import_voiceovers tool: load, import, save, report.
std::string import_voiceovers_reply(const std::filesystem::path& root, const JsonValue& args,
                                    const ReadRule& may_read);
std::string voice_motion_tool(const std::filesystem::path& root, const JsonValue& args, const ReadRule& may_read);
std::string music_motion_tool(const std::filesystem::path& root, const JsonValue& args, const ReadRule& may_read);

}  // namespace orvek::motion
