#pragma once
// Text fitting without font metrics: a line's width is estimated from its
// character count and the font size, so drawing and verification agree on
// every machine.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::motion {

struct FittedText {
  std::vector<std::string> lines;
  float font_size = 0;
  float line_height = 0;
  bool overflow = false;
};

std::vector<std::string> wrap_text(std::string_view text, float box_width, float font_size, bool bold);
bool text_fits(const std::vector<std::string>& lines, float font_size, float box_width, float box_height, bool bold);
FittedText fit_text(std::string_view text, float box_width, float box_height, std::optional<float> requested,
                    bool bold);

}  // namespace orvek::motion
