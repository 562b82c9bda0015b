/*
 * Turns linear light into 8-bit sRGB for the accent's tints, and shares out the window's width
 * among panels by limiting wanted widths to fixed bounds.
 */
#include "app/theme.hpp"

#include <algorithm>
#include <cmath>

namespace orvek::desktop {

namespace {
constexpr float kAccentLinear[3] = {0.71569353f, 0.2663556f, 0.013702083f};

// Adding a half before the cast, which truncates, rounds to the nearest value.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }
}  // namespace

std::uint8_t linear_to_srgb(float l) {
  if (l <= 0) return 0;
  if (l > 1) return 255;
  const float v = l <= 0.0031308f ? 3294.6f * l : 269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f;
  return to_byte(v);
}

Rgba accent_scaled(float k) {
  // Alpha is scaled directly, without the sRGB curve: `k` 0.42 gives 107.
  return {linear_to_srgb(kAccentLinear[0] * k), linear_to_srgb(kAccentLinear[1] * k),
          linear_to_srgb(kAccentLinear[2] * k), to_byte(255.0f * k)};
}

Rgba selection_fill(bool dark) { return accent_scaled(dark ? 0.42f : 0.30f); }

ChatWidth chat_panel_width(float w, float remembered) {
  ChatWidth out;
  // The floor of 260 keeps `max` above `min` (220), as the clamp below requires. A window 400 wide
  // gets `max` 260, and with nothing remembered the wanted 340 is cut to 260.
  out.max = std::max(0.6f * w, 260.0f);
  const float wanted = remembered > 0 ? std::min(out.max, std::max(220.0f, remembered))
                                      : std::min(out.max, std::clamp(0.34f * w, 340.0f, 560.0f));
  out.wanted = std::clamp(wanted, out.min, out.max);
  return out;
}

ZiruSplit ziru_split(int total, int explorer, int chat_wanted, const ZiruSplitLimits& limits) {
  ZiruSplit out{explorer, 0, chat_wanted};
  auto centre = [&] { return total - out.explorer - out.chat; };
  if (centre() < limits.center_min && out.chat > 0) {
    // The inner `min` keeps a panel already below its minimum from being widened.
    out.chat = std::max(std::min(out.chat, limits.chat_min), total - out.explorer - limits.center_min);
  }
  if (centre() < limits.center_min && out.explorer > 0) {
    out.explorer = std::max(std::min(out.explorer, limits.explorer_min), total - out.chat - limits.center_min);
  }
  out.center = std::max(0, centre());
  return out;
}

}  // namespace orvek::desktop
