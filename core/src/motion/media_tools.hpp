#pragma once
// The outside media programs of a video: finding ffmpeg and ffprobe,
// measuring a clip, and joining the scenes' clips into one narration track.
// Every run has a deadline and stops its whole process tree on cancel.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

struct MediaRun {
  const std::atomic<bool>* cancel = nullptr;
  // Limit of one ffmpeg run; a run past it fails like a failing ffmpeg.
  std::chrono::milliseconds limit{std::chrono::minutes(10)};
};

// The name, when an executable program of that name is on the search path.
std::optional<std::string> media_tool_on_path(const std::string& name);

// "FFmpeg isn't installed or on PATH — …", naming this system's package.
std::string missing_ffmpeg_message();

// What ffprobe reads in a file: whether it has a sound stream, a picture
// stream (a video or an image) and its size, and the length in seconds.
struct MediaFacts {
  bool audio = false;
  bool video = false;
  std::uint32_t width = 0, height = 0;  // of the first picture stream
  std::optional<double> duration;
};
// None when ffprobe is missing or cannot read the file.
std::optional<MediaFacts> probe_media(const std::filesystem::path& file);

// Length in seconds as ffprobe measures it; none when ffprobe is missing,
// fails or prints no number.
std::optional<float> probe_duration(const std::filesystem::path& file);

// The last line of a program's error output, without its line ending.
std::string last_line(std::string_view output);

// Removes each file, ignoring every failure.
void remove_temp_files(const std::vector<std::filesystem::path>& paths);

// One WAV (44.1 kHz, stereo, 16-bit) for the whole video at `output` (an
// absolute path): each scene's clip fitted to its duration, silence for a
// scene without one. Work files go beside `output` and are removed again.
Status build_narration_track(const MotionProject& project, const std::filesystem::path& root,
                             const std::filesystem::path& output, const MediaRun& run = {});

}  // namespace orvek::motion
