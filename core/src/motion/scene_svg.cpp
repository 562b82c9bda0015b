/*
 * Builds the scene in one string. SVG paints in document order, so the order of the appends is the
 * stacking order: background, elements from the lowest layer up, caption, watermark. Caption and
 * watermark are placed and sized as fractions of the canvas, so they follow the project's format.
 * A brand kit supplies the font, theme background and caption colours; without one, fixed defaults
 * stand in.
 */
#include "motion/scene_svg.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "base/utf8.hpp"
#include "motion/element_svg.hpp"
#include "motion/svg_parts.hpp"

namespace orvek::motion {

using namespace svg;

namespace {

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so C3 A9 counts once.
// Counting bytes would make the caption box too wide for accented text.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

std::string render_scene_svg(const MotionProject& project, const Scene& scene, const std::optional<BrandKit>& kit,
                             bool still, const std::optional<std::string>& caption) {
  const std::uint32_t wi = project.project.width, hi = project.project.height;
  const std::string ws = std::to_string(wi), hs = std::to_string(hi);
  const float W = static_cast<float>(wi), H = static_cast<float>(hi);
  std::string out;
  out.reserve(4096);
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + ws + " " + hs + "\" width=\"" + ws +
         "\" height=\"" + hs + "\" preserveAspectRatio=\"xMidYMid meet\" font-family=\"" +
         attr(kit ? kit->font_family : std::string("Segoe UI, Arial, sans-serif")) + "\">";

  const std::string frame = "<rect x=\"0\" y=\"0\" width=\"" + ws + "\" height=\"" + hs + "\" fill=\"";
  const Background& bg = scene.background;
  switch (bg.kind) {
    case Background::Kind::Solid: out += frame + attr(bg.color) + "\"/>"; break;
    case Background::Kind::Theme: out += frame + attr(kit ? kit->background : std::string("#0A0A0B")) + "\"/>"; break;
    case Background::Kind::Gradient: {
      // Degrees to radians, then a line through the centre in 0 to 1 box coordinates: angle 0 runs
      // from (0, 0.5) to (1, 0.5), left to right, and 90 runs top to bottom.
      const float a = bg.angle * 0.017453292f;
      const float c = std::cos(a), s = std::sin(a);
      out += "<defs><linearGradient id=\"bg\" x1=\"" + fx(0.5f - 0.5f * c, 3) + "\" y1=\"" + fx(0.5f - 0.5f * s, 3) +
             "\" x2=\"" + fx(0.5f + 0.5f * c, 3) + "\" y2=\"" + fx(0.5f + 0.5f * s, 3) +
             "\"><stop offset=\"0\" stop-color=\"" + attr(bg.from) + "\"/><stop offset=\"1\" stop-color=\"" +
             attr(bg.to) + "\"/></linearGradient></defs>" + frame + "url(#bg)\"/>";
      break;
    }
    case Background::Kind::Image:
      out += "<image href=\"../" + attr(bg.asset) + "\" x=\"0\" y=\"0\" width=\"" + ws + "\" height=\"" + hs +
             "\" preserveAspectRatio=\"xMidYMid slice\"/>";
      break;
  }

  std::vector<std::size_t> order(scene.elements.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so elements on one layer keep their list order and the later one is painted on top:
  // layers 1, 0, 1 draw as indexes 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return scene.elements[a].layer < scene.elements[b].layer;
  });
  for (const std::size_t i : order) render_element_svg(out, scene.elements[i], scene.elements, kit, still, W, H);

  if (caption && !utf8::is_blank(*caption)) {
    const float v = std::min(56.0f, std::max(20.0f, 0.032f * W));
    const float n = static_cast<float>(scalar_count(*caption));
    // An estimate, as no font is measured: 0.55 of the type size per character plus one size of
    // padding. With W at 1080, v is 34.56 and 20 characters give about 415, under the limit of
    // 972.
    float w = n * v * 0.55f + v;
    if (std::isnan(w)) {
      w = 0.9f * W;
    } else {
      w = std::min(w, 0.9f * W);
    }
    const float b = (project.project.format == VideoFormat::Vertical ? 0.87f : 0.93f) * H;
    const float p = 0.35f * v;
    // The box runs from b - v - p down to b + p, with the text's baseline at b - p inside it.
    out += "<rect x=\"" + f0(0.5f * W - 0.5f * w) + "\" y=\"" + f0(b - v - p) + "\" width=\"" + f0(w) +
           "\" height=\"" + f0(p + p + v) + "\" rx=\"" + f0(0.25f * v) + "\" fill=\"" +
           attr(kit ? kit->caption_background : std::string("rgba(0,0,0,0.62)")) + "\"/><text x=\"" + f0(0.5f * W) +
           "\" y=\"" + f0(b - p) + "\" font-size=\"" + f0(v) + "\" font-weight=\"600\" fill=\"" +
           attr(kit ? kit->caption_text : std::string("#ffffff")) + "\" text-anchor=\"middle\">" + text(*caption) +
           "</text>";
  }

  if (kit && kit->watermark) {
    // Anchored at its end, so a longer watermark grows leftwards from 95% of the width.
    out += "<text x=\"" + f0(0.95f * W) + "\" y=\"" + f0(0.965f * H) + "\" font-size=\"" +
           f0(std::min(40.0f, std::max(16.0f, 0.022f * W))) + "\" fill=\"" + attr(kit->text) +
           "\" opacity=\"0.5\" text-anchor=\"end\">" + text(*kit->watermark) + "</text>";
  }
  out += "</svg>";
  return out;
}

}  // namespace orvek::motion
