/*
 * Breaks text into lines and picks a font size for a box, from estimated character widths.
 * fit_text drives the work: it wraps at a candidate size, has the lines measured, and without a
 * requested size shrinks and rewraps until they fit or the smallest size is reached. Wrapping and
 * measuring use the same width factors and must keep doing so, or lines wrapped to the box could
 * be judged too wide.
 */
#include "motion/text_fit.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"

namespace orvek::motion {
namespace {

constexpr float kRegularWidth = 0.56f;
constexpr float kBoldWidth = 0.62f;
constexpr float kLineFactor = 1.25f;
constexpr float kTolerance = 0.5f;
constexpr float kMinReadable = 14.0f;
constexpr float kMaxSize = 400.0f;
constexpr float kShrink = 0.92f;

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    out.push_back(utf8::decode_at(text, i, &n));
    i += n;
  }
  return out;
}

std::string utf8_of(const std::vector<char32_t>& cps, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) utf8::append(out, cps[i]);
  return out;
}

// Comparisons with NaN are false, so std::max(v, 1.0f) alone would hand a NaN back.
float at_least_one(float v) { return std::isnan(v) ? 1.0f : std::max(v, 1.0f); }

}  // namespace

// Regular text at size 20 in a box 100 wide has a budget of 100 / 11.2, cut to 8 characters, so
// "hello world" needs 5 + 1 + 5 = 11 and breaks in two. A word longer than the budget stays whole
// on its own line.
std::vector<std::string> wrap_text(std::string_view text, float box_width, float font_size, bool bold) {
  const float k = bold ? kBoldWidth : kRegularWidth;
  float char_width = k * font_size;
  if (std::isnan(char_width) || char_width < 0.1f) char_width = 0.1f;
  const float quotient = box_width / char_width;
  std::size_t budget = 0;
  // A NaN quotient fails the first test and ends as a budget of 1. The cap matters because
  // converting a float too large for size_t is undefined.
  if (quotient > 0) budget = quotient >= 1e18f ? static_cast<std::size_t>(1e18) : static_cast<std::size_t>(quotient);
  if (budget == 0) budget = 1;

  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    const std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    const std::vector<char32_t> cps = code_points(para);
    std::string current;
    std::size_t current_len = 0;
    bool any_word = false;
    for (std::size_t i = 0; i < cps.size();) {
      if (utf8::is_white_space(cps[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < cps.size() && !utf8::is_white_space(cps[j])) ++j;
      const std::size_t word_len = j - i;
      if (current_len > 0) {
        if (current_len + 1 + word_len > budget) {
          lines.push_back(std::move(current));
          current.clear();
          current_len = 0;
        } else {
          current += ' ';
          current_len += 1;
        }
      }
      current += utf8_of(cps, i, j);
      current_len += word_len;
      any_word = true;
      i = j;
    }
    // A paragraph without words still gives an empty line, so blank lines count toward the height.
    lines.push_back(any_word ? std::move(current) : std::string());
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

bool text_fits(const std::vector<std::string>& lines, float font_size, float box_width, float box_height, bool bold) {
  std::size_t longest = 0;
  for (const auto& l : lines) longest = std::max(longest, utf8::char_count(l));
  const float k = bold ? kBoldWidth : kRegularWidth;
  const float height = static_cast<float>(lines.size()) * (kLineFactor * font_size);
  const float width = (k * font_size) * static_cast<float>(longest);
  return height <= box_height + kTolerance && width <= box_width + kTolerance;
}

FittedText fit_text(std::string_view text, float box_width, float box_height, std::optional<float> requested,
                    bool bold) {
  FittedText out;
  if (utf8::trim(text).empty()) {
    out.font_size = requested ? *requested : 32.0f;
    return out;
  }
  box_width = at_least_one(box_width);
  box_height = at_least_one(box_height);
  float size = 0;
  bool fits = false;
  if (requested) {
    size = std::isnan(*requested) ? 1.0f : std::clamp(*requested, 1.0f, kMaxSize);
    out.lines = wrap_text(text, box_width, size, bold);
    fits = text_fits(out.lines, size, box_width, box_height, bold);
  } else {
    size = std::clamp(0.7f * box_height, kMinReadable, kMaxSize);
    // A box 100 high starts at 70, then tries 64.4, 59.2 and so on. The max makes the last try
    // exactly kMinReadable, which ends the loop even when nothing fits.
    for (;;) {
      out.lines = wrap_text(text, box_width, size, bold);
      fits = text_fits(out.lines, size, box_width, box_height, bold);
      if (fits || size <= kMinReadable) break;
      size = std::max(size * kShrink, kMinReadable);
    }
  }
  out.font_size = size;
  out.line_height = kLineFactor * size;
  out.overflow = !fits;
  return out;
}

}  // namespace orvek::motion
