#include "app/mark.hpp"

#include <algorithm>
#include <cmath>

namespace orvek::desktop {

namespace {

// Coverage of a ring and a bar with soft edges, so the small sizes stay smooth.
float ring(float x, float y, float cx, float cy, float r, float width) {
  const float d = std::fabs(std::hypot(x - cx, y - cy) - r);
  return std::clamp(width / 2 - d + 0.5f, 0.0f, 1.0f);
}

float bar(float x, float y, float x0, float y0, float x1, float y1, float width) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  const float d = std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
  return std::clamp(width / 2 - d + 0.5f, 0.0f, 1.0f);
}

std::string draw() {
  std::string out(static_cast<std::size_t>(kMarkSide) * kMarkSide * 4, '\0');
  const float ground[3] = {14, 13, 12};
  const float accent[3] = {220, 141, 31};
  for (int py = 0; py < kMarkSide; ++py) {
    for (int px = 0; px < kMarkSide; ++px) {
      const float x = px + 0.5f, y = py + 0.5f;
      // An orbit broken by a spark: an open ring with a diagonal stroke.
      float cover = ring(x, y, 30, 34, 19, 7);
      if (x > 38 && y < 26) cover = 0;  // the ring's opening at the upper right
      cover = std::max(cover, bar(x, y, 36, 28, 52, 12, 6));
      cover = std::max(cover, ring(x, y, 30, 34, 4, 8) * 0.9f);
      auto* p = reinterpret_cast<unsigned char*>(&out[(static_cast<std::size_t>(py) * kMarkSide + px) * 4]);
      for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<unsigned char>(std::lround(ground[c] + (accent[c] - ground[c]) * cover));
      }
      p[3] = 255;
    }
  }
  return out;
}

}  // namespace

const std::string& mark_rgba() {
  static const std::string image = draw();
  return image;
}

}  // namespace orvek::desktop
