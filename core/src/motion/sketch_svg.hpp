#pragma once
// Hand-drawn element kinds: every stroke is drawn twice as jittered cubic
// curves, with a generator seeded from the element's id, so an element wobbles
// the same way in every frame, preview and export.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motion/brand_kit.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a64(std::string_view bytes);
// FNV-1a of the id with the lowest bit set (xorshift never leaves zero).
std::uint64_t sketch_seed(std::string_view id);
// One xorshift64 (13, 7, 17) step, then a value in [-1, 1).
float sketch_jitter(std::uint64_t& state);

using SketchPoint = std::pair<float, float>;

struct StrokeStyle {
  std::string colour;  // written attribute-escaped
  float width = 4;
  float roughness = 1.5f;
  float opacity = 1;
};

// Appends two jittered paths through `points` (at least two); `state` is
// advanced by 2 + 6 values per segment and pass.
void sketch_stroke(std::string& out, std::uint64_t& state, const std::vector<SketchPoint>& points, bool closed,
                   const StrokeStyle& style);

// Whether `type` is one of the hand-drawn kinds, and its drawing.
bool is_sketch_kind(std::string_view type);
void render_sketch_element(std::string& out, const Element& element, const std::vector<Element>& elements,
                           const std::optional<BrandKit>& kit);
void render_sketch_highlight(std::string& out, const Element& element, const std::optional<BrandKit>& kit);

}  // namespace orvek::motion
