#pragma once
// The colour table of the desktop and the arithmetic behind it, and the
// width rule of the chat panel beside the editor.
#include <array>
#include <cstdint>

namespace orvek::desktop {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

inline constexpr Rgba kAccent{220, 141, 31};
inline constexpr Rgba kError{220, 100, 100};
inline constexpr Rgba kWarning{220, 150, 80};
inline constexpr Rgba kSuccess{90, 190, 110};
inline constexpr Rgba kDiffHunk{90, 170, 220};
inline constexpr Rgba kDiffFileHeader{150, 150, 150};
inline constexpr Rgba kHoverOutline{207, 150, 62, 179};

// One linear-light channel to an 8-bit sRGB value.
std::uint8_t linear_to_srgb(float linear);
// The accent in linear light with every component, alpha too, times `k`,
// as premultiplied 8-bit sRGB: the accent drawn at opacity `k`.
Rgba accent_scaled(float k);
// The selection fill: the accent in linear light scaled by 0.42 (dark) or
// 0.30 (light), back to sRGB, premultiplied.
Rgba selection_fill(bool dark);

struct DarkFills {
  Rgba panel{10, 10, 11}, window{21, 21, 23}, darkest{5, 5, 6}, noninteractive{21, 21, 23}, inactive{31, 27, 23},
      hovered{49, 38, 24}, active{65, 47, 25};
};

struct ChatWidth {
  float min = 220;
  float max = 0;
  float wanted = 0;
};
// For a window `window_width` wide and the remembered width (0: none yet).
ChatWidth chat_panel_width(float window_width, float remembered);

// The widths of the Ziru screen's explorer, centre and chat panel in a row
// `total` wide. The chat panel gets its wanted width and the explorer keeps
// its own; when the centre would be narrower than it can be drawn, the chat
// panel gives way first (down to its minimum), then the explorer (down to
// its minimum). A panel that is hidden has width 0.
struct ZiruSplit {
  int explorer = 0, center = 0, chat = 0;
  bool operator==(const ZiruSplit&) const = default;
};
struct ZiruSplitLimits {
  int explorer_min = 96, center_min = 0, chat_min = 220;
};
ZiruSplit ziru_split(int total, int explorer, int chat_wanted, const ZiruSplitLimits& limits);

}  // namespace orvek::desktop
