/*
 * Draws the hand-drawn element kinds as SVG paths. render_sketch_element picks a drawing by type;
 * the drawing reduces the element to a few points and a StrokeStyle, and sketch_stroke turns these
 * into wobbly curves. The randomness is a 64-bit state, seeded from the element's id and passed by
 * reference through each stroke, so the order of the strokes is part of the picture: adding or
 * swapping one changes the wobble of those after it.
 */
#include "motion/sketch_svg.hpp"

#include <cmath>

#include "motion/svg_parts.hpp"

namespace orvek::motion {

using namespace svg;

namespace {

// The standard 64-bit FNV offset basis and prime. Changing either would redraw every sketched
// element with a different wobble.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// The colour of the drawings that take `color`, then `stroke`.
std::string line_colour(const Element& e) { return pick({prop_text(e, "color"), prop_text(e, "stroke")}, "#333333"); }

void sketch_rect(std::string& out, const Element& e) {
  const Box b = box_of(e, 300, 180);
  // The fill is an exact shape placed before the outline, so the rough strokes cover its edge.
  // Without a fill property only the outline is drawn.
  if (const auto fill = prop_text(e, "fill")) {
    out += "<rect x=\"" + f1(b.x) + "\" y=\"" + f1(b.y) + "\" width=\"" + f1(b.w) + "\" height=\"" + f1(b.h) +
           "\" rx=\"6\" fill=\"" + attr(*fill) + "\" opacity=\"0.9\"/>";
  }
  auto state = sketch_seed(e.id);
  // Roughness is 2% of the mean side, held between 1.5 and 9 so small boxes still wobble and large
  // ones stay legible: 300 by 180 gives 4.8.
  const StrokeStyle style{line_colour(e), prop_number(e, "strokeWidth").value_or(4.0f),
                          clampf(0.02f * (b.w + b.h) / 2, 1.5f, 9.0f), 1};
  sketch_stroke(out, state, {{b.x, b.y}, {b.x + b.w, b.y}, {b.x + b.w, b.y + b.h}, {b.x, b.y + b.h}}, true, style);
}

void sketch_ellipse(std::string& out, const Element& e) {
  // The position is the top left corner of the bounding box, not the centre, hence the radii added
  // below.
  const Point p = e.position.value_or(Point{});
  float rx = 100, ry = 100;
  if (e.size) {
    rx = e.size->width / 2;
    ry = e.size->height / 2;
  }
  const float cx = p.x + rx, cy = p.y + ry;
  if (const auto fill = prop_text(e, "fill")) {
    out += "<ellipse cx=\"" + f1(cx) + "\" cy=\"" + f1(cy) + "\" rx=\"" + f1(rx) + "\" ry=\"" + f1(ry) +
           "\" fill=\"" + attr(*fill) + "\" opacity=\"0.9\"/>";
  }
  std::vector<SketchPoint> points;
  // Twelve points, 30 degrees apart, without repeating the first; the closed stroke adds the last
  // segment back to it.
  for (int k = 0; k < 12; ++k) {
    const float theta = static_cast<float>(k * 30) * 0.017453292f;
    points.emplace_back(cx + rx * std::cos(theta), cy + ry * std::sin(theta));
  }
  auto state = sketch_seed(e.id);
  const StrokeStyle style{line_colour(e), prop_number(e, "strokeWidth").value_or(4.0f),
                          clampf(0.02f * (rx + ry) / 2, 1.5f, 9.0f), 1};
  sketch_stroke(out, state, points, true, style);
}

void rough_line(std::string& out, const Element& e) {
  // The default height of 0 gives a level line; an element with a height slopes from its top left
  // to its bottom right corner.
  const Box b = box_of(e, 240, 0);
  auto state = sketch_seed(e.id);
  const StrokeStyle style{line_colour(e), prop_number(e, "strokeWidth").value_or(e.type == "underline" ? 5.0f : 4.0f),
                          clampf(0.02f * std::sqrt(b.w * b.w + b.h * b.h), 1.5f, 9.0f), 1};
  sketch_stroke(out, state, {{b.x, b.y}, {b.x + b.w, b.y + b.h}}, false, style);
}

void check_mark(std::string& out, const Element& e) {
  const Box b = box_of(e, 80, 80);
  auto state = sketch_seed(e.id);
  const StrokeStyle style{pick({prop_text(e, "color")}, "#5ABE6E"), prop_number(e, "strokeWidth").value_or(8.0f),
                          0.7f * clampf(0.02f * b.w, 1.5f, 9.0f), 1};
  // Short leg down to the bottom edge, then the long one up to the top right: in the default 80 by
  // 80 box, (0, 44), (30.4, 80), (80, 0).
  sketch_stroke(out, state, {{b.x, b.y + 0.55f * b.h}, {b.x + 0.38f * b.w, b.y + b.h}, {b.x + b.w, b.y}}, false,
                style);
}

void cross(std::string& out, const Element& e) {
  const Box b = box_of(e, 70, 70);
  auto state = sketch_seed(e.id);
  const StrokeStyle style{pick({prop_text(e, "color")}, "#DC6464"), prop_number(e, "strokeWidth").value_or(8.0f),
                          0.7f * clampf(0.02f * b.w, 1.5f, 9.0f), 1};
  sketch_stroke(out, state, {{b.x, b.y}, {b.x + b.w, b.y + b.h}}, false, style);
  // Carries on with the state the first stroke left, so the two bars wobble differently.
  sketch_stroke(out, state, {{b.x + b.w, b.y}, {b.x, b.y + b.h}}, false, style);
}

// The centre of the first element with that id, when it has a position.
std::optional<SketchPoint> centre_of(const std::vector<Element>& elements, const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  for (const auto& other : elements) {
    // The first match decides: if it has no position the result is empty, even when a later
    // element shares the id.
    if (other.id != *id) continue;
    if (!other.position) return std::nullopt;
    const Size s = other.size.value_or(Size{});
    return SketchPoint{other.position->x + s.width / 2, other.position->y + s.height / 2};
  }
  return std::nullopt;
}

void arrow(std::string& out, const Element& e, const std::vector<Element>& elements) {
  const auto from = centre_of(elements, prop_text(e, "from"));
  const auto to = centre_of(elements, prop_text(e, "to"));
  SketchPoint a, b;
  // Both ends must resolve; with only one found, the arrow falls back to the diagonal of its own
  // box.
  if (from && to) {
    a = *from;
    b = *to;
  } else {
    const Box box = box_of(e, 200, 0);
    a = {box.x, box.y};
    b = {box.x + box.w, box.y + box.h};
  }
  const float dx = b.first - a.first, dy = b.second - a.second;
  // At least 1, since the direction and normal below divide by it and the two ends may coincide.
  const float len = std::max(std::sqrt(dx * dx + dy * dy), 1.0f);
  const std::uint64_t hash = fnv1a64(e.id);
  // Shifts the midpoint sideways by up to 4% of the length, the same for a given id: a remainder
  // of 7500 and a length of 200 give 0.25 * 0.08 * 200 = 4.
  const float bend = (static_cast<float>(hash % 10000) / 10000.0f - 0.5f) * 0.08f * len;
  const float nx = -dy / len, ny = dx / len;
  const SketchPoint m{(a.first + b.first) / 2 + bend * nx, (a.second + b.second) / 2 + bend * ny};

  auto state = sketch_seed(e.id);
  const float rough = clampf(0.02f * len, 1.5f, 9.0f);
  StrokeStyle style{pick({prop_text(e, "stroke"), prop_text(e, "color")}, "#333333"),
                    prop_number(e, "strokeWidth").value_or(6.0f), rough, 1};
  sketch_stroke(out, state, {a, m, b}, false, style);

  const float head = clampf(0.06f * len, 18.0f, 46.0f);
  const float ux = dx / len, uy = dy / len;
  // Cosine and sine of 0.45 radians, about 26 degrees. Each barb is the reversed direction turned
  // by that angle, one to either side: an arrow pointing right with head 18 gets barbs 16.2 back
  // and 7.8 down or up.
  constexpr float c = 0.9004471f, s = 0.4349655f;
  const SketchPoint e1{b.first + head * (-c * ux - s * uy), b.second + head * (s * ux - c * uy)};
  const SketchPoint e2{b.first + head * (-c * ux + s * uy), b.second + head * (-s * ux - c * uy)};
  style.roughness = rough / 2;
  sketch_stroke(out, state, {b, e1}, false, style);
  sketch_stroke(out, state, {b, e2}, false, style);
}

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = kFnvOffset;
  // Unsigned, so bytes from 0x80 up are not sign-extended into the high bits of the hash. The
  // multiplication wraps modulo 2^64 by design.
  for (const unsigned char c : bytes) {
    h ^= c;
    h *= kFnvPrime;
  }
  return h;
}

std::uint64_t sketch_seed(std::string_view id) { return fnv1a64(id) | 1u; }

// The state must not be zero, which sketch_seed ensures. The remainder is scaled to the range: 0
// gives -1, 50000 gives 0 and 75000 gives 0.5.
float sketch_jitter(std::uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  const float r = static_cast<float>(s % 100000);
  return (r / 100000.0f - 0.5f) * 2.0f;
}

void sketch_stroke(std::string& out, std::uint64_t& state, const std::vector<SketchPoint>& points, bool closed,
                   const StrokeStyle& style) {
  // Returns before any value is drawn, so the state stays as it was.
  if (points.size() < 2) return;
  std::vector<std::pair<SketchPoint, SketchPoint>> segments;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) segments.emplace_back(points[i], points[i + 1]);
  if (closed) segments.emplace_back(points.back(), points.front());
  const float r = style.roughness;
  const std::string tail = "\" fill=\"none\" stroke=\"" + attr(style.colour) + "\" stroke-width=\"" +
                           f1(style.width) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" opacity=\"" +
                           plain(style.opacity) + "\"/>";
  // Two passes over the same points with fresh jitter give the doubled pencil line. A closed
  // rectangle has 4 segments and uses 2 * (2 + 24) = 52 values.
  for (int pass = 0; pass < 2; ++pass) {
    const float j1 = sketch_jitter(state), j2 = sketch_jitter(state);
    std::string d = "M" + f1(points[0].first + j1 * r) + "," + f1(points[0].second + j2 * r);
    for (const auto& [a, b] : segments) {
      float j[6];
      // Drawn into an array first, because the operands of + in the expression below have no fixed
      // order of evaluation and the wobble would depend on the compiler.
      for (float& v : j) v = sketch_jitter(state);
      const float vx = b.first - a.first, vy = b.second - a.second;
      // Control points lie a third and two thirds along the straight segment, so only the jitter
      // bends it. Offsets start from the true points, not the jittered ones, so errors do not add
      // up along the path.
      d += " C" + f1(a.first + 0.33f * vx + j[0] * r) + "," + f1(a.second + 0.33f * vy + j[1] * r) + " " +
           f1(a.first + 0.66f * vx + j[2] * r) + "," + f1(a.second + 0.66f * vy + j[3] * r) + " " +
           f1(b.first + j[4] * 0.6f * r) + "," + f1(b.second + j[5] * 0.6f * r);
    }
    out += "<path d=\"" + d + tail;
  }
}

// Keep this list in step with the branches of render_sketch_element: a kind named only here would
// be drawn as nothing.
bool is_sketch_kind(std::string_view t) {
  return one_of(t, {"sketch-rect", "sketch-box", "sketch-circle", "sketch-ellipse", "underline", "sketch-underline",
                    "sketch-line", "sketch-highlight", "check", "checkmark", "tick", "sketch-check", "cross",
                    "x-mark", "sketch-cross", "arrow", "connector", "sketch-arrow"});
}

void render_sketch_highlight(std::string& out, const Element& e, const std::optional<BrandKit>& kit) {
  const Box b = box_of(e, 300, 48);
  auto state = sketch_seed(e.id);
  // One thick line at mid-height acts as the marker: 0.9 of the box height, 43.2 for the default
  // 48. Both passes are translucent, so where they overlap the opacity reaches about 0.7. The
  // round caps reach past the box's sides.
  const StrokeStyle style{
      pick({prop_text(e, "color"), kit ? std::optional<std::string>(kit->accent) : std::nullopt}, "#ffd54a"),
      0.9f * b.h, 0.6f * clampf(0.02f * b.w, 1.5f, 9.0f), 0.45f};
  sketch_stroke(out, state, {{b.x, b.y + b.h / 2}, {b.x + b.w, b.y + b.h / 2}}, false, style);
}

void render_sketch_element(std::string& out, const Element& e, const std::vector<Element>& elements,
                           const std::optional<BrandKit>& kit) {
  const std::string_view t = e.type;
  if (one_of(t, {"sketch-rect", "sketch-box"})) {
    sketch_rect(out, e);
  } else if (one_of(t, {"sketch-circle", "sketch-ellipse"})) {
    sketch_ellipse(out, e);
  } else if (one_of(t, {"underline", "sketch-underline", "sketch-line"})) {
    rough_line(out, e);
  } else if (t == "sketch-highlight") {
    render_sketch_highlight(out, e, kit);
  } else if (one_of(t, {"check", "checkmark", "tick", "sketch-check"})) {
    check_mark(out, e);
  } else if (one_of(t, {"cross", "x-mark", "sketch-cross"})) {
    cross(out, e);
  } else if (one_of(t, {"arrow", "connector", "sketch-arrow"})) {
    arrow(out, e, elements);
  }
}

}  // namespace orvek::motion
