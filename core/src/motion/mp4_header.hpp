#pragma once
// The facts an exported video is checked against, read from the header of an
// MP4 (ISO base media) file without starting ffprobe or decoding a frame: its
// tracks, the picture size its video track declares and its length.
#include <filesystem>
#include <optional>
#include <string_view>

#include "motion/media_tools.hpp"

namespace orvek::motion {

// The facts from the movie header box ("moov") in `bytes`, which hold the
// file from its start up to at least the end of that box; none when the bytes
// are no ISO base media file or the box is missing, cut short or malformed.
std::optional<MediaFacts> parse_mp4_header(std::string_view bytes);

// The same for a file; only the file type box and the movie box are read.
std::optional<MediaFacts> read_mp4_header(const std::filesystem::path& file);

}  // namespace orvek::motion
