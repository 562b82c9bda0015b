#pragma once
// The MP4 export: every still of the video is a scene document that a
// headless browser photographs, and ffmpeg holds each still for its stretch
// of time and mixes in the narration track and the music bed. The stills go
// to ffmpeg over a pipe as they are made, so photographing and encoding
// overlap.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "motion/brand_kit.hpp"
#include "motion/captions.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

// One still: the scene drawn, its burned-in caption and how long it is held.
struct FrameSegment {
  std::optional<std::string> caption;
  std::size_t scene = 0;  // index into the project's scenes
  float duration = 0;
};

// Scenes cut wherever a caption cue begins inside them.
std::vector<FrameSegment> cut_segments(const MotionProject& project, const std::vector<Caption>& cues);

// The page a browser photographs for one still; `output` is the absolute
// output/ folder, from which the scene's asset paths resolve.
std::string frame_page(const std::filesystem::path& output, const MotionProject& project,
                       const std::optional<BrandKit>& kit, const FrameSegment& segment);

// The concat list for ffmpeg over frames named by `frame_name`.
std::string frame_list(const std::vector<FrameSegment>& segments);
// The video filter for the stills as the encoder reads them from a pipe
// (each once, the last once more at the end): every picture placed at its
// start, then repeated at `fps` frames per second.
std::string still_video_filter(const std::vector<FrameSegment>& segments, std::uint32_t fps);
// The frames encoded so far from a line of the encoder's progress report
// ("frame=120"); none for any other line.
std::optional<std::uint64_t> progress_frames(std::string_view line);
// ".mframe-000.png", at least three digits.
std::string frame_name(std::size_t n, const char* extension);

struct MusicBed {
  std::filesystem::path path;
  float gain = 0;
  bool duck = true;
};

// None when the music file does not exist.
std::optional<MusicBed> resolve_music_bed(const std::filesystem::path& root, const Music& music);
std::string music_filter_graph(float running_time, bool narration, const MusicBed& bed);

struct ExportOptions {
  const std::atomic<bool>* cancel = nullptr;
  std::chrono::milliseconds frame_limit{std::chrono::seconds(90)};   // one still (a browser's start included)
  std::chrono::milliseconds encode_limit{std::chrono::minutes(30)};  // the ffmpeg run
  unsigned parallel = 0;  // pages photographed at once; 0 picks by the stills and the machine
  // Told the video frames encoded so far and the video's frame count, as the
  // encoder reports them (about twice a second) and once more when the video
  // is whole. Called on the export's threads, one call at a time.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

struct ExportOutcome {
  std::filesystem::path video;
  // What the video lacks and why (no narration, no music), for the reply.
  std::vector<std::string> notes;
};

// Frame sides an export makes: the encoder takes no more than 16384, and a
// browser photographing frames that large runs out of memory first.
inline constexpr std::uint32_t kSmallestSide = 16;
inline constexpr std::uint32_t kLargestSide = 8192;
// No real video runs this long; a project that does was written by mistake.
inline constexpr std::chrono::seconds kLongestExport{4 * 3600};

// Why the project cannot be exported as it is, checked before any frame is
// made: scenes without a positive, finite duration or a frame size without
// pixels (the verification's errors about them), a frame size outside
// kSmallestSide..kLargestSide, a running time beyond kLongestExport.
std::optional<std::string> export_refusal(const MotionProject& project);

// The video output/<name>, or the failure message. The name must be a plain
// file name; a blank one means "final-video.mp4".
Result<ExportOutcome> export_mp4(const std::filesystem::path& root, const MotionProject& project,
                                 const std::string& output_name, const ExportOptions& options = {});

// Whether a name can only name a file inside output/ and cannot be read as an
// ffmpeg switch or protocol.
bool plain_output_name(std::string_view name);

// "file:///…" with every byte outside the unreserved set and "/" encoded.
std::string file_url(const std::filesystem::path& absolute);

}  // namespace orvek::motion
