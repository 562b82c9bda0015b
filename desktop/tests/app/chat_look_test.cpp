// The chat's computed colours: the thinking frame's pulse, the run notice's
// frame and the code colours.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/chat_look.hpp"

namespace orvek::desktop {
namespace {

TEST(ChatLook, ThePulseRunsBetweenItsBoundsAndItsColourFollows) {
  // sin(2.2 t) at -1, 0 and +1.
  const double low = -std::numbers::pi / 2 / 2.2, mid = 0, high = std::numbers::pi / 2 / 2.2;
  EXPECT_NEAR(pulse_strength(low), 0.35, 1e-6);
  EXPECT_NEAR(pulse_strength(mid), 0.525, 1e-6);
  EXPECT_NEAR(pulse_strength(high), 0.7, 1e-6);
  struct Case {
    double t;
    Rgba stroke;
  };
  // The accent in linear light times p, back to sRGB, alpha p × 255.
  const Case cases[] = {
      {high, Rgba{188, 120, 25, 179}},
      {low, Rgba{137, 86, 15, 89}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const Rgba got = pulse_stroke(c.t);
    EXPECT_NEAR(got.r, c.stroke.r, 1);
    EXPECT_NEAR(got.g, c.stroke.g, 1);
    EXPECT_NEAR(got.b, c.stroke.b, 1);
    EXPECT_NEAR(got.a, c.stroke.a, 1);
  }
  // The fill is the stroke's components times 0.18, rounded.
  EXPECT_EQ(scale_components(Rgba{188, 120, 25, 179}, 0.18f), (Rgba{34, 22, 5, 32}));
}

TEST(ChatLook, TheRunNoticeFrame) {
  // Fill: each component times 0.1, so an opaque colour gets alpha 26.
  EXPECT_EQ(scale_components(kSuccess, 0.1f), (Rgba{9, 19, 11, 26}));
  EXPECT_EQ(scale_components(kWarning, 0.1f), (Rgba{22, 15, 8, 26}));
  // Stroke: times 0.7 in linear light, alpha 179; darker than the colour, not a plain scale.
  const Rgba stroke = scale_linear(kSuccess, 0.7f);
  EXPECT_EQ(stroke.a, 179);
  EXPECT_LT(stroke.g, kSuccess.g);
  EXPECT_GT(stroke.g, static_cast<int>(kSuccess.g * 0.7f)) << "the scale is applied in linear light";
  EXPECT_EQ(scale_linear(Rgba{255, 255, 255, 255}, 1.0f), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(scale_linear(Rgba{0, 0, 0, 255}, 0.7f), (Rgba{0, 0, 0, 179}));
}

TEST(ChatLook, CodeColoursDifferByThemeAndKind) {
  using K = intel::HighlightKind;
  EXPECT_EQ(syntax_colour(K::Keyword, true), (Rgba{0x56, 0x9C, 0xD6}));
  EXPECT_EQ(syntax_colour(K::Keyword, false), (Rgba{0x00, 0x00, 0xFF}));
  EXPECT_EQ(syntax_colour(K::Comment, false), (Rgba{0x00, 0x80, 0x00}));
  EXPECT_EQ(code_text_colour(true), (Rgba{212, 212, 212}));
  EXPECT_EQ(code_text_colour(false), (Rgba{36, 41, 46}));
  for (K k : {K::Keyword, K::Type, K::Function, K::String, K::Comment, K::Number}) {
    EXPECT_NE(syntax_colour(k, true), syntax_colour(k, false));
  }
}

}  // namespace
}  // namespace orvek::desktop
