#pragma once
// Scene narration: each scene's narration line becomes a wav clip, spoken by
// an installed local voice or by the managed service's voices, cached in the
// project's state folder by voice and text, and copied into the project so the
// scene's `audio` points at a file of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvek::motion {

struct NarrationClip {
  std::filesystem::path path;
  std::uint64_t tokens = 0;  // managed tokens spent just now (50 per character)
};

struct NarratedScene {
  std::string scene;
  std::string audio;  // project-relative
  std::optional<float> duration;
  std::uint64_t tokens = 0;
};

// Where placed narration copies live, apart from the user's own recordings
// in assets/audio, so narrating never replaces a recording of the same name.
inline constexpr std::string_view kNarrationFolder = "assets/audio/narration";

inline constexpr std::string_view kDefaultManagedVoice = "orvek-voice-folum";

// The managed voice service's answer is cut off here.
inline constexpr std::size_t kMaxClipBytes = std::size_t{64} * 1024 * 1024;

std::filesystem::path narration_clip_path(const std::filesystem::path& project_root, std::string_view text,
                                          std::string_view voice);
std::uint64_t narration_tokens(std::string_view text);

Result<NarrationClip> synthesize_voice(const std::filesystem::path& project_root, std::string_view text,
                                       std::string_view voice, std::string_view key);
Result<std::vector<NarratedScene>> narrate_scene(const std::filesystem::path& project_root, std::string_view voice,
                                                 const std::optional<std::string>& scene, bool replace,
                                                 std::string_view key);

// The key sent to the managed voice service: the managed entry's own token
// when that entry is the active provider, never another provider's key.
std::string managed_voice_key();

std::string narrate_motion_reply(const std::filesystem::path& project_root, const JsonValue& args,
                                 std::string_view key);

}  // namespace orvek::motion
