/*
 * Computes colours by scaling a base colour, either on its stored bytes or in linear light, and
 * pairs the highlighter's spans with a dark or light palette. Both token functions go through the
 * same mapping, so finished and streaming code get the same colours.
 */
#include "app/chat_look.hpp"

#include <algorithm>
#include <cmath>

namespace orvek::desktop {

namespace {

// Clamping comes before the cast because converting an out-of-range float to an integer is
// undefined.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

// Undoes the sRGB curve; bytes 0 to 10 fall on its straight part, since 10 / 255 is about 0.039.
float srgb_to_linear(std::uint8_t c) {
  const float v = static_cast<float>(c) / 255.0f;
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

float pulse_strength(double t) {
  // The inner term runs from 0 to 1, so t = 0 gives 0.525, and one pulse lasts 2π / 2.2, about 2.9
  // seconds.
  return static_cast<float>(0.35 + 0.35 * (0.5 + 0.5 * std::sin(2.2 * t)));
}

Rgba pulse_stroke(double t) { return accent_scaled(pulse_strength(t)); }

Rgba scale_components(Rgba c, float k) {
  return {to_byte(c.r * k), to_byte(c.g * k), to_byte(c.b * k), to_byte(c.a * k)};
}

Rgba scale_linear(Rgba c, float k) {
  // Alpha is a coverage and has no sRGB curve, so it is scaled directly.
  return {linear_to_srgb(srgb_to_linear(c.r) * k), linear_to_srgb(srgb_to_linear(c.g) * k),
          linear_to_srgb(srgb_to_linear(c.b) * k), to_byte(c.a * k)};
}

Rgba syntax_colour(intel::HighlightKind kind, bool dark) {
  using K = intel::HighlightKind;
  switch (kind) {
    case K::Keyword: return dark ? Rgba{0x56, 0x9C, 0xD6} : Rgba{0x00, 0x00, 0xFF};
    case K::Type: return dark ? Rgba{0x4E, 0xC9, 0xB0} : Rgba{0x26, 0x7F, 0x99};
    case K::Function: return dark ? Rgba{0xDC, 0xDC, 0xAA} : Rgba{0x79, 0x5E, 0x26};
    case K::String: return dark ? Rgba{0xCE, 0x91, 0x78} : Rgba{0xA3, 0x15, 0x15};
    case K::Comment: return dark ? Rgba{0x6A, 0x99, 0x55} : Rgba{0x00, 0x80, 0x00};
    case K::Number: return dark ? Rgba{0xB5, 0xCE, 0xA8} : Rgba{0x09, 0x86, 0x58};
  }
  return code_text_colour(dark);
}

Rgba code_text_colour(bool dark) { return dark ? Rgba{212, 212, 212} : Rgba{36, 41, 46}; }

intel::HighlightLanguage code_language(std::string_view extension_or_tag) {
  return intel::highlight_language(extension_or_tag);
}

namespace {

std::vector<ColouredToken> coloured(const std::vector<intel::HighlightSpan>& spans, bool dark) {
  std::vector<ColouredToken> out;
  out.reserve(spans.size());
  for (const intel::HighlightSpan& span : spans) out.push_back({span.start, span.end, syntax_colour(span.kind, dark)});
  return out;
}

}  // namespace

std::vector<ColouredToken> coloured_tokens(std::string_view code, intel::HighlightLanguage language, bool dark) {
  return coloured(intel::highlight_tokens(code, language), dark);
}

SettlingCode colour_settling_code(std::string_view code, intel::HighlightLanguage language, bool dark) {
  const std::vector<intel::HighlightSpan> spans = intel::highlight_tokens(code, language);
  // The resume point is worked out from the same spans as the colours, so the code is tokenised
  // once.
  return {coloured(spans, dark), intel::highlight_resume_point(code, spans, language)};
}

}  // namespace orvek::desktop
