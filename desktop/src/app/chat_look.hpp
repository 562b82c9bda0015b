#pragma once
// The chat's colours that are computed rather than listed: the thinking
// line's pulsing frame, the run notice's frame, and the syntax colours of
// code blocks and file previews.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/theme.hpp"
#include "intel/syntax.hpp"

namespace orvek::desktop {

// The pulse strength at animation time `t` seconds: 0.35 … 0.7.
float pulse_strength(double t);
// The accent in linear light, every component (alpha too) times the
// strength, as premultiplied 8-bit sRGB: the thinking frame's stroke.
Rgba pulse_stroke(double t);
// Each 8-bit component times `k`, rounded: 0.18 for the thinking frame's
// fill, 0.1 for the run notice's.
Rgba scale_components(Rgba c, float k);
// The colour times `k` in linear light, alpha included: the run notice's stroke.
Rgba scale_linear(Rgba c, float k);

// Code colours by token kind, and the colour of text between tokens.
Rgba syntax_colour(intel::HighlightKind kind, bool dark);
Rgba code_text_colour(bool dark);

// A token of a code block and its colour; the text between tokens takes
// code_text_colour().
struct ColouredToken {
  std::size_t start = 0, end = 0;  // byte offsets into the code
  Rgba colour;
};
// The language a code block's tag or a file's extension (without its dot)
// names.
intel::HighlightLanguage code_language(std::string_view extension_or_tag);
std::vector<ColouredToken> coloured_tokens(std::string_view code, intel::HighlightLanguage language, bool dark);

// A code block that is still streaming in: its tokens, and the last line
// start (0 if none) before which no token can change, whatever arrives next;
// the tokens after it are those of the code from there on.
struct SettlingCode {
  std::vector<ColouredToken> tokens;
  std::size_t settled = 0;
};
SettlingCode colour_settling_code(std::string_view code, intel::HighlightLanguage language, bool dark);

}  // namespace orvek::desktop
