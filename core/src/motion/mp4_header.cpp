#include "motion/mp4_header.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

namespace orvek::motion {

namespace {

// A movie header past this is no video we made: its sample tables for hours
// of video take a few megabytes.
constexpr std::uint64_t kLargestMovieBox = 64ull << 20;

std::uint64_t big_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

struct Box {
  std::string_view type;
  std::string_view body;
};

struct BoxExtent {
  std::uint64_t size;  // the whole box; 0 for one that runs to the end of its container
  std::size_t header;  // 8 bytes, or 16 when a 64-bit size follows the type
};

// What the first bytes of a box say of its extent; nothing when they are too
// few to tell.
std::optional<BoxExtent> box_extent(std::string_view head) {
  if (head.size() < 8) return std::nullopt;
  const std::uint64_t size = big_endian(head, 0, 4);
  if (size != 1) return BoxExtent{size, 8};
  if (head.size() < 16) return std::nullopt;
  return BoxExtent{big_endian(head, 8, 8), 16};
}

// Visits the boxes laid side by side in `bytes` until `visit` returns false;
// false when a box before that runs past the end.
template <typename Visit>
bool each_box(std::string_view bytes, Visit&& visit) {
  while (!bytes.empty()) {
    const auto extent = box_extent(bytes);
    if (!extent) return false;
    const std::uint64_t size = extent->size == 0 ? bytes.size() : extent->size;
    if (size < extent->header || size > bytes.size()) return false;
    if (!visit(Box{bytes.substr(4, 4), bytes.substr(extent->header, size - extent->header)})) return true;
    bytes.remove_prefix(size);
  }
  return true;
}

// The first child of `container` of the given type.
std::optional<std::string_view> child(std::string_view container, std::string_view type) {
  std::optional<std::string_view> found;
  const bool whole = each_box(container, [&](const Box& box) {
    if (box.type == type) found = box.body;
    return !found;
  });
  return whole ? found : std::nullopt;
}

std::optional<std::string_view> descend(std::string_view container, std::initializer_list<std::string_view> path) {
  std::optional<std::string_view> at = container;
  for (const auto type : path) {
    at = child(*at, type);
    if (!at) return std::nullopt;
  }
  return at;
}

// The movie's length from its header: version 0 keeps 32-bit times, version 1
// 64-bit ones.
std::optional<double> movie_seconds(std::string_view mvhd) {
  if (mvhd.size() < 4) return std::nullopt;
  const bool wide = mvhd[0] == 1;
  const std::size_t need = wide ? 4 + 8 + 8 + 4 + 8 : 4 + 4 + 4 + 4 + 4;
  if (mvhd.size() < need) return std::nullopt;
  const std::uint64_t scale = big_endian(mvhd, wide ? 20 : 12, 4);
  const std::uint64_t length = wide ? big_endian(mvhd, 24, 8) : big_endian(mvhd, 16, 4);
  if (scale == 0) return std::nullopt;
  const double seconds = static_cast<double>(length) / static_cast<double>(scale);
  return std::isfinite(seconds) ? std::optional<double>(seconds) : std::nullopt;
}

// Reads one track into `facts`; false when the track is malformed.
bool read_track(std::string_view trak, MediaFacts& facts) {
  const auto mdia = child(trak, "mdia");
  if (!mdia) return false;
  const auto hdlr = child(*mdia, "hdlr");
  if (!hdlr || hdlr->size() < 12) return false;
  const std::string_view handler = hdlr->substr(8, 4);
  if (handler == "soun") facts.audio = true;
  if (handler != "vide" || facts.video) return true;
  // The size the video's sample description declares: the coded picture's.
  const auto stsd = descend(*mdia, {"minf", "stbl", "stsd"});
  if (!stsd || stsd->size() < 8 || big_endian(*stsd, 4, 4) == 0) return false;
  std::optional<std::string_view> entry;
  if (!each_box(stsd->substr(8), [&](const Box& box) {
        entry = box.body;
        return false;
      }) ||
      !entry || entry->size() < 28) {
    return false;
  }
  facts.video = true;
  facts.width = static_cast<std::uint32_t>(big_endian(*entry, 24, 2));
  facts.height = static_cast<std::uint32_t>(big_endian(*entry, 26, 2));
  return true;
}

std::optional<MediaFacts> read_movie(std::string_view moov) {
  MediaFacts facts;
  const auto mvhd = child(moov, "mvhd");
  if (!mvhd) return std::nullopt;
  facts.duration = movie_seconds(*mvhd);
  if (!facts.duration) return std::nullopt;
  bool tracks_read = true;
  const bool whole = each_box(moov, [&](const Box& box) {
    if (box.type == "trak") tracks_read = read_track(box.body, facts);
    return tracks_read;
  });
  if (!whole || !tracks_read) return std::nullopt;
  return facts;
}

}  // namespace

std::optional<MediaFacts> parse_mp4_header(std::string_view bytes) {
  // An ISO base media file opens with its file type box.
  if (bytes.size() < 8 || bytes.substr(4, 4) != "ftyp") return std::nullopt;
  const auto moov = child(bytes, "moov");
  if (!moov) return std::nullopt;
  return read_movie(*moov);
}

std::optional<MediaFacts> read_mp4_header(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // The boxes before "moov" are skipped unread: "mdat" holds the whole video
  // when the header comes last.
  std::string head;
  std::uint64_t at = 0;
  for (bool first = true;; first = false) {
    std::array<char, 16> raw{};
    in.seekg(static_cast<std::streamoff>(at));
    in.read(raw.data(), raw.size());  // fewer at the end of the file
    const std::string_view header(raw.data(), static_cast<std::size_t>(in.gcount()));
    in.clear();
    const auto extent = box_extent(header);
    if (!extent) return std::nullopt;
    if (first && header.substr(4, 4) != "ftyp") return std::nullopt;
    const std::uint64_t size = extent->size;
    if (size < extent->header) return std::nullopt;  // a box to the end of the file is never the header
    if (header.substr(4, 4) == "moov") {
      if (size > kLargestMovieBox) return std::nullopt;
      // The file type box and the movie box, as the reader of bytes expects.
      std::string bytes(raw.data(), extent->header);
      bytes.resize(size);
      in.seekg(static_cast<std::streamoff>(at + extent->header));
      if (!in.read(bytes.data() + extent->header, static_cast<std::streamsize>(size - extent->header))) {
        return std::nullopt;
      }
      return parse_mp4_header(head + bytes);
    }
    if (first) {
      if (size > 4096) return std::nullopt;
      head.resize(size);
      in.seekg(static_cast<std::streamoff>(at));
      if (!in.read(head.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    }
    at += size;
  }
}

}  // namespace orvek::motion
