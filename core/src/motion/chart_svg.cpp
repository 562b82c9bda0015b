/*
 * Draws a chart from one shared layout in three steps: the base line, then the marks, then the
 * texts, so later steps paint over earlier ones. The points are read from the element's "data"
 * property first, and without a usable one the dashed box is drawn instead. Marks and texts take
 * their heights and centres from the same two lambdas, which keeps numbers and labels in line with
 * their bars or dots. Output is appended to the caller's string.
 */
#include "motion/chart_svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "motion/number_text.hpp"
#include "motion/svg_parts.hpp"

namespace orvek::motion {

using namespace svg;

namespace {

// Bars pick from this with i % 6, so the entry count and that 6 must change together; a seventh
// bar gets the first colour again.
constexpr const char* kPalette[] = {"#DC8D1F", "#5ABE6E", "#6AA0DC", "#DC6464", "#B07ADC", "#DCB450"};

// Whole values print as integers (saturating at the 64-bit limits); the rest
// with one decimal.
std::string value_text(double v) {
  // The tolerance works only on the side away from zero: 3.0000001 prints "3", while 2.9999999
  // truncates to 2 and takes the one-decimal path.
  if (std::fabs(v - std::trunc(v)) < 0.000001) {
    const double t = std::trunc(v);
    std::int64_t n;
    if (std::isnan(t)) {
      n = 0;
    } else if (t >= 9223372036854775807.0) {
      // The literal rounds up to 2^63 as a double, one more than the type holds, so >= is needed:
      // casting such a value would be undefined.
      n = std::numeric_limits<std::int64_t>::max();
    } else if (t <= -9223372036854775808.0) {
      n = std::numeric_limits<std::int64_t>::min();
    } else {
      n = static_cast<std::int64_t>(t);
    }
    return std::to_string(n);
  }
  return fixed(v, 1);
}

}  // namespace

std::vector<ChartPoint> read_chart_points(const JsonValue& data) {
  std::vector<ChartPoint> points;
  if (!data.is_array()) return points;
  for (const auto& item : data) {
    if (!item.is_object()) continue;
    const auto value = item.find("value");
    if (value == item.end() || !value->is_number()) continue;
    ChartPoint p;
    p.value = value->get<double>();
    const auto label = item.find("label");
    // A label of another type leaves the field empty; the point keeps its slot and value but gets
    // no label text.
    if (label != item.end() && label->is_string()) p.label = label->get<std::string>();
    points.push_back(std::move(p));
  }
  return points;
}

void render_placeholder_element(std::string& out, const Element& e) {
  const Point pos = e.position.value_or(Point{});
  const Size size = e.size.value_or(Size{240, 120});
  const float x = pos.x, y = pos.y, w = size.width, h = size.height;
  const float cx = x + w / 2, cy = y + h / 2;
  out += "<rect x=\"" + f1(x) + "\" y=\"" + f1(y) + "\" width=\"" + f1(w) + "\" height=\"" + f1(h) +
         "\" fill=\"none\" stroke=\"#999\" stroke-dasharray=\"6 6\"/><text x=\"" + f1(cx) + "\" y=\"" + f1(cy) +
         "\" font-size=\"24\" fill=\"#999\" text-anchor=\"middle\">" + text(e.id + " (" + e.type + ")") + "</text>";
}

void render_chart_element(std::string& out, const Element& e, const std::optional<BrandKit>& kit) {
  std::vector<ChartPoint> points;
  if (const auto it = e.properties.find("data"); it != e.properties.end()) points = read_chart_points(it->second);
  // Leaving here also guards the slot width below, which divides by the point count.
  if (points.empty()) {
    render_placeholder_element(out, e);
    return;
  }
  const Point pos = e.position.value_or(Point{});
  const Size size = e.size.value_or(Size{640, 420});
  const float x = pos.x, y = pos.y, w = size.width, h = size.height;
  const std::size_t n = points.size();

  // The plot takes 0.74 of the height, from 0.1 down to 0.84, leaving room above for values and
  // below for labels. With h = 420, ph is 310.8 and the base line lies 352.8 below y.
  const float ph = (h - 0.1f * h) + (-0.16f * h);
  const float by = (y + 0.1f * h) + ph;
  const float pad = 0.04f * w;
  const float left = x + pad;
  const float right = left + (w - 2 * pad);
  const float slot = (w - 2 * pad) / static_cast<float>(n);
  const float fs = std::min(30.0f, std::max(12.0f, 0.028f * w));
  double vmax_d = 0;
  for (const auto& p : points) vmax_d = std::max(vmax_d, p.value);
  // Keeps the division in height_of away from zero when no value is above zero.
  vmax_d = std::max(vmax_d, 0.000001);
  const float vmax = static_cast<float>(vmax_d);
  auto height_of = [&](const ChartPoint& p) { return static_cast<float>(p.value) / vmax * ph; };
  auto centre = [&](std::size_t i) { return (static_cast<float>(i) + 0.5f) * slot + left; };

  const std::string axis = kit ? attr(kit->text) : std::string("#888");
  const auto colour = prop_text(e, "color");

  out += "<line x1=\"" + f1(left) + "\" y1=\"" + f1(by) + "\" x2=\"" + f1(right) + "\" y2=\"" + f1(by) +
         "\" stroke=\"" + axis + "\" stroke-width=\"2\" opacity=\"0.6\"/>";

  const auto kind = prop_text(e, "chartKind");
  if (kind && *kind == "line") {
    // One colour serves line and dots: the element's own, else the kit's primary, else the fixed
    // one. Bars do not use the kit.
    const std::string series = attr(colour ? *colour : (kit ? kit->primary : std::string("#DC8D1F")));
    std::string list;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) list += ' ';
      list += f1(centre(i)) + "," + f1(by - height_of(points[i]));
    }
    out += "<polyline points=\"" + list + "\" fill=\"none\" stroke=\"" + series +
           "\" stroke-width=\"4\" stroke-linejoin=\"round\" stroke-linecap=\"round\"/>";
    for (std::size_t i = 0; i < n; ++i) {
      out += "<circle cx=\"" + f1(centre(i)) + "\" cy=\"" + f1(by - height_of(points[i])) + "\" r=\"6\" fill=\"" +
             series + "\"/>";
    }
  } else {
    // With w = 640 and four points a slot is 147.2 and a bar about 91.3, leaving 28 free on each
    // side, so its middle falls on centre(i).
    const float bw = 0.62f * slot;
    for (std::size_t i = 0; i < n; ++i) {
      const float hv = height_of(points[i]);
      const float bx = (slot - bw) * 0.5f + (static_cast<float>(i) * slot + left);
      const std::string fill = attr(colour ? *colour : std::string(kPalette[i % 6]));
      out += "<rect x=\"" + f1(bx) + "\" y=\"" + f1(by - hv) + "\" width=\"" + f1(bw) + "\" height=\"" + f1(hv) +
             "\" rx=\"4\" fill=\"" + fill + "\"/>";
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    const float hv = height_of(points[i]);
    const float cx = centre(i);
    out += "<text x=\"" + f1(cx) + "\" y=\"" + f1((by - hv) + (-0.4f * fs)) + "\" font-size=\"" + f0(fs) +
           "\" fill=\"" + axis + "\" text-anchor=\"middle\">" + text(value_text(points[i].value)) + "</text>";
    if (!points[i].label.empty()) {
      out += "<text x=\"" + f1(cx) + "\" y=\"" + f1(by + 1.4f * fs) + "\" font-size=\"" + f0(fs) + "\" fill=\"" +
             axis + "\" text-anchor=\"middle\" opacity=\"0.85\">" + text(points[i].label) + "</text>";
    }
  }
}

}  // namespace orvek::motion
