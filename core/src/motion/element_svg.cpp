/*
 * Builds the SVG of one scene element by appending to the caller's string. render_element_svg
 * opens a group styled by animation_style, hands the element to one drawing function chosen by its
 * type, and closes the group; charts, sketch kinds and unknown types go to functions from other
 * headers. Within a drawing function the shapes are written back to front, since SVG paints in
 * document order. Colours come from the element's own properties first, for some kinds then from
 * the brand kit, and last from a fixed default.
 */
#include "motion/element_svg.hpp"

#include <algorithm>

#include "motion/chart_svg.hpp"
#include "motion/sketch_svg.hpp"
#include "motion/svg_parts.hpp"
#include "motion/text_fit.hpp"

namespace orvek::motion {

using namespace svg;

namespace {

// The tag is left open: callers append further attributes and must close it with "/>".
std::string rect(float x, float y, float w, float h) {
  return "<rect x=\"" + f1(x) + "\" y=\"" + f1(y) + "\" width=\"" + f1(w) + "\" height=\"" + f1(h) + "\"";
}

// No kit gives nullopt, so a missing kit counts as a missing candidate in the lists handed to
// pick.
std::optional<std::string> kit_field(const std::optional<BrandKit>& kit, std::string BrandKit::*field) {
  if (!kit) return std::nullopt;
  return (*kit).*field;
}

void text_element(std::string& out, const Element& e, const std::optional<BrandKit>& kit, float cw, float ch) {
  const std::string body = element_text(e).value_or("");
  const bool bold = e.type == "title" || e.type == "cta";
  const Point p = e.position.value_or(Point{});
  float bw, bh;
  if (e.size) {
    bw = e.size->width;
    bh = e.size->height;
  } else {
    // Without a size the box runs from the element to 95% of the canvas width, but is at least 120
    // wide: on a 1920 canvas with x = 200 that is 1624.
    bw = std::max(0.95f * cw - p.x, 120.0f);
    bh = 0.3f * ch;
  }
  const FittedText fitted = fit_text(body, bw, bh, prop_number(e, "fontSize"), bold);
  const std::string colour = pick(
      {prop_text(e, "color"), kit_field(kit, e.type == "cta" ? &BrandKit::accent : &BrandKit::text)}, "#111111");
  // SVG places text by its baseline, so one font size is added to keep the first line below p.y
  // instead of above it.
  out += "<text x=\"" + f1(p.x) + "\" y=\"" + f1(p.y + fitted.font_size) + "\" font-size=\"" + f0(fitted.font_size) +
         "\" font-weight=\"" + (bold ? "700" : "400") + "\" fill=\"" + attr(colour) + "\">";
  for (std::size_t i = 0; i < fitted.lines.size(); ++i) {
    // x is repeated to bring each line back to the left edge. dy is relative to the line before,
    // and zero for the first, which the text's own y has already placed.
    out += "<tspan x=\"" + f1(p.x) + "\" dy=\"" + f1(i == 0 ? 0.0f : fitted.line_height) + "\">" +
           text(fitted.lines[i]) + "</tspan>";
  }
  out += "</text>";
}

void image_element(std::string& out, const Element& e) {
  const Box b = box_of(e, 320, 320);
  if (const auto asset = prop_text(e, "asset")) {
    // The "../" makes the path relative to a page one folder below the place asset paths start
    // from. "meet" shows the whole picture inside the box; the device and browser frames use
    // "slice", which fills the area and crops.
    out += "<image href=\"../" + attr(*asset) + "\" x=\"" + f1(b.x) + "\" y=\"" + f1(b.y) + "\" width=\"" + f1(b.w) +
           "\" height=\"" + f1(b.h) + "\" preserveAspectRatio=\"xMidYMid meet\"/>";
    return;
  }
  out += rect(b.x, b.y, b.w, b.h) + " fill=\"#eceae2\" stroke=\"#b9b3a3\" stroke-dasharray=\"8 8\"/><text x=\"" +
         f1(b.x + b.w / 2) + "\" y=\"" + f1(b.y + b.h / 2) +
         "\" font-size=\"28\" fill=\"#8a8474\" text-anchor=\"middle\">" + text("\U0001F5BC " + e.id) + "</text>";
}

void device_element(std::string& out, const Element& e) {
  const Box b = box_of(e, 360, 740);
  const float r = 0.12f * b.w;
  // The bezel follows the width but stays within 10 to 40: at the default 360 it is 18, which
  // leaves a screen of 324 by 704.
  const float bz = clampf(0.05f * b.w, 10.0f, 40.0f);
  out += rect(b.x, b.y, b.w, b.h) + " rx=\"" + f1(r) + "\" fill=\"#141414\"/>";
  const float sx = b.x + bz, sy = b.y + bz, sw = b.w - 2 * bz, sh = b.h - 2 * bz, sr = 0.7f * r;
  if (const auto asset = prop_text(e, "asset")) {
    // The identifier is used both as an attribute and inside url(#...), so it must hold only
    // characters that need no escaping in either place.
    const std::string clip = "dev-" + safe_identifier(e.id);
    out += "<clipPath id=\"" + clip + "\">" + rect(sx, sy, sw, sh) + " rx=\"" + f1(sr) + "\"/></clipPath><image href=\"../" +
           attr(*asset) + "\" x=\"" + f1(sx) + "\" y=\"" + f1(sy) + "\" width=\"" + f1(sw) + "\" height=\"" + f1(sh) +
           "\" preserveAspectRatio=\"xMidYMid slice\" clip-path=\"url(#" + clip + ")\"/>";
  } else {
    out += rect(sx, sy, sw, sh) + " rx=\"" + f1(sr) + "\" fill=\"#f7f5f0\"/>";
  }
  // Drawn last because it reaches over the screen: at the default size it spans 9 to 21.6 below
  // the top, while the screen starts at 18.
  const float nw = 0.34f * b.w;
  out += rect(b.x + (b.w - nw) / 2, b.y + 0.5f * bz, nw, 0.7f * bz) + " rx=\"" + f1(0.35f * bz) +
         "\" fill=\"#141414\"/>";
}

void browser_element(std::string& out, const Element& e) {
  const Box b = box_of(e, 900, 560);
  const float bh = clampf(0.09f * b.h, 28.0f, 64.0f);
  // The bar is rounded at all four corners; the second rectangle over its lower half squares off
  // the bottom two, where the page area begins.
  out += rect(b.x, b.y, b.w, b.h) + " rx=\"12\" fill=\"#ffffff\" stroke=\"#cfcac0\" stroke-width=\"2\"/>" +
         rect(b.x, b.y, b.w, bh) + " rx=\"12\" fill=\"#ece9e2\"/>" + rect(b.x, b.y + bh / 2, b.w, bh / 2) +
         " fill=\"#ece9e2\"/>";
  const float dr = 0.16f * bh;
  constexpr const char* kDots[] = {"#ec6a5e", "#f4bf4f", "#61c554"};
  for (int k = 0; k < 3; ++k) {
    out += "<circle cx=\"" + f1(b.x + bh / 2 + 3 * dr * static_cast<float>(k)) + "\" cy=\"" + f1(b.y + bh / 2) +
           "\" r=\"" + f1(dr) + "\" fill=\"" + kDots[k] + "\"/>";
  }
  // The dots stand 3 * dr apart, so the address field starts where a fourth would be centred. At
  // the default size bh is 50.4, dr about 8.1, and the field begins about 97.8 from the left edge.
  const float ax = b.x + bh / 2 + 9 * dr;
  // A frame too narrow for the field gets width zero, since a negative width is an error in SVG.
  const float aw = std::max(b.w - (ax - b.x) - bh / 2, 0.0f);
  out += rect(ax, b.y + 0.28f * bh, aw, 0.44f * bh) + " rx=\"" + f1(0.22f * bh) +
         "\" fill=\"#ffffff\" stroke=\"#d8d3c8\"/><text x=\"" + f1(ax + 0.4f * bh) + "\" y=\"" + f1(b.y + 0.62f * bh) +
         "\" font-size=\"" + f0(0.32f * bh) + "\" fill=\"#8a8474\">" + text(prop_text(e, "url").value_or("")) +
         "</text>";
  const float cy0 = b.y + bh, chh = b.h - bh;
  if (const auto asset = prop_text(e, "asset")) {
    out += "<image href=\"../" + attr(*asset) + "\" x=\"" + f1(b.x) + "\" y=\"" + f1(cy0) + "\" width=\"" + f1(b.w) +
           "\" height=\"" + f1(chh) + "\" preserveAspectRatio=\"xMidYMid slice\"/>";
  } else {
    out += rect(b.x, cy0, b.w, chh) + " fill=\"#f7f5f0\"/>";
  }
}

void callout_element(std::string& out, const Element& e, const std::optional<BrandKit>& kit) {
  const Box b = box_of(e, 420, 120);
  const float fs = clampf(0.32f * b.h, 16.0f, 60.0f);
  const float rr = std::min(0.16f * b.h, 20.0f);
  // Half the width of the tail. At the default height of 120 the tail is 38.4 wide where it meets
  // the box, and its tip hangs 26.4 below, outside the element's own size.
  const float t = 0.16f * b.h;
  const std::string fill = attr(pick({prop_text(e, "color"), kit_field(kit, &BrandKit::primary)}, "#DC8D1F"));
  const std::string tc = attr(pick({prop_text(e, "textColor")}, "#1a1206"));
  out += rect(b.x, b.y, b.w, b.h) + " rx=\"" + f1(rr) + "\" fill=\"" + fill + "\"/><path d=\"M" +
         f1(b.x + 0.22f * b.w) + "," + f1(b.y + b.h) + " l" + f1(t) + "," + f1(0.22f * b.h) + " l" + f1(t) +
         ",0 Z\" fill=\"" + fill + "\"/><text x=\"" + f1(b.x + b.w / 2) + "\" y=\"" +
         f1(b.y + b.h / 2 + 0.35f * fs) + "\" font-size=\"" + f0(fs) + "\" font-weight=\"600\" fill=\"" + tc +
         "\" text-anchor=\"middle\">" + text(element_text(e).value_or("")) + "</text>";
}

// The figure has a fixed size and ignores e.size. The position is the top middle of the head: the
// head spans 92 down from there, the body ends at 226 and the name's baseline is at 260.
void character_element(std::string& out, const Element& e) {
  const Point p = e.position.value_or(Point{});
  const std::string name = prop_text(e, "character").value_or(e.id);
  const auto pose = prop_text(e, "pose");
  const std::string label = pose && !pose->empty() ? name + " \u00B7 " + *pose : name;
  const std::string colour = attr(pick({prop_text(e, "color")}, "#d98c1f"));
  out += "<g stroke=\"#333\" stroke-width=\"4\" fill=\"" + colour + "\"><circle cx=\"" + f1(p.x) + "\" cy=\"" +
         f1(p.y + 46) + "\" r=\"46\"/><path d=\"M" + f1(p.x - 46) + "," + f1(p.y + 130) +
         " q46,-70 92,0 v96 h-92 z\" fill=\"" + colour + "\"/></g><text x=\"" + f1(p.x) + "\" y=\"" + f1(p.y + 260) +
         "\" font-size=\"26\" fill=\"#333\" text-anchor=\"middle\">" + text(label) + "</text>";
}

void flat_rect(std::string& out, const Element& e) {
  const Box b = box_of(e, 200, 120);
  out += rect(b.x, b.y, b.w, b.h) + " rx=\"6\" fill=\"" + attr(pick({prop_text(e, "color")}, "#ffd54a")) +
         "\" opacity=\"" + (e.type == "highlight" ? "0.5" : "1") + "\"/>";
}

// The position is the top left corner of the bounding box, so the centre is moved by the radii;
// without a size this is a circle of radius 80.
void flat_ellipse(std::string& out, const Element& e) {
  const Point p = e.position.value_or(Point{});
  float rx = 80, ry = 80;
  if (e.size) {
    rx = e.size->width / 2;
    ry = e.size->height / 2;
  }
  out += "<ellipse cx=\"" + f1(p.x + rx) + "\" cy=\"" + f1(p.y + ry) + "\" rx=\"" + f1(rx) + "\" ry=\"" + f1(ry) +
         "\" fill=\"" + attr(pick({prop_text(e, "color")}, "none")) + "\" stroke=\"" +
         attr(pick({prop_text(e, "stroke")}, "#333333")) + "\" stroke-width=\"4\"/>";
}

}  // namespace

std::optional<std::string> element_text(const Element& e) {
  if (auto c = prop_text(e, "content")) return c;
  return prop_text(e, "text");
}

std::string safe_identifier(std::string_view id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : id) {
    // A byte above 127 can be negative as a plain char, and the shift below would then index
    // before the start of kHex.
    const auto c = static_cast<unsigned char>(ch);
    // "_" is encoded too, which keeps results distinct: "a b" becomes "a_20b", while an id that
    // already reads "a_20b" becomes "a_5f20b".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      out += ch;
    } else {
      out += '_';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string animation_style(const Element& e, bool still) {
  if (still || !e.animation) return {};
  const std::string& t = e.animation->type;
  const char* frames = "kf-fade";
  if (one_of(t, {"pop", "scale"})) {
    frames = "kf-pop";
  } else if (one_of(t, {"wipe", "draw", "handwrite"})) {
    frames = "kf-wipe";
  } else if (one_of(t, {"slide", "slide-up", "slide-in"})) {
    frames = "kf-slide";
  }
  const float duration = std::max(e.animation->duration, 0.0f);
  const float start = std::max(e.animation->start, 0.0f);
  // CSS reads the first time as the duration and the second as the delay. "both" holds the first
  // keyframe during the delay, so an element starting at 1.2 s does not show its final state
  // before then, and keeps the last keyframe afterwards. fill-box makes transforms refer to the
  // group's own box, not the whole drawing.
  return std::string("animation:") + frames + " " + fx(duration, 3) + "s ease " + fx(start, 3) +
         "s both;transform-box:fill-box;";
}

// Here the size is the offset from start to end, so the default line is horizontal and 240 long.
// pathLength="1" makes dash lengths count as fractions of the line, whatever its real length.
void render_line_element(std::string& out, const Element& e) {
  const Box b = box_of(e, 240, 0);
  out += "<line x1=\"" + f1(b.x) + "\" y1=\"" + f1(b.y) + "\" x2=\"" + f1(b.x + b.w) + "\" y2=\"" + f1(b.y + b.h) +
         "\" stroke=\"" + attr(pick({prop_text(e, "color"), prop_text(e, "stroke")}, "#333333")) +
         "\" stroke-width=\"6\" stroke-linecap=\"round\" pathLength=\"1\"/>";
}

void render_cursor_element(std::string& out, const Element& e) {
  const Point p = e.position.value_or(Point{});
  // The path starts with its tip at 0,0, so the tip lands on the position. A width of 48 scales it
  // by 2; without a size the factor is 1.6.
  const float k = clampf(e.size ? e.size->width / 24 : 1.6f, 0.8f, 6.0f);
  out += "<path transform=\"translate(" + f1(p.x) + "," + f1(p.y) + ") scale(" + fx(k, 2) +
         ")\" d=\"M0,0 L0,20 L5,15 L9,23 L12,22 L8,14 L15,14 Z\" fill=\"" +
         attr(pick({prop_text(e, "color")}, "#111111")) + "\" stroke=\"#fff\" stroke-width=\"1.2\"/>";
}

void render_element_svg(std::string& out, const Element& e, const std::vector<Element>& elements,
                        const std::optional<BrandKit>& kit, bool still, float canvas_width, float canvas_height) {
  out += "<g style=\"" + animation_style(e, still) + "\">";
  const std::string_view t = e.type;
  // The first match wins, so the names listed here take precedence over is_sketch_kind, and a kind
  // without a branch ends as a placeholder.
  if (one_of(t, {"title", "text", "caption", "cta"})) {
    text_element(out, e, kit, canvas_width, canvas_height);
  } else if (t == "chart") {
    render_chart_element(out, e, kit);
  } else if (one_of(t, {"image", "screenshot"})) {
    image_element(out, e);
  } else if (one_of(t, {"phone", "device", "device-frame"})) {
    device_element(out, e);
  } else if (one_of(t, {"browser", "browser-frame"})) {
    browser_element(out, e);
  } else if (one_of(t, {"callout", "speech-bubble"})) {
    callout_element(out, e, kit);
  } else if (one_of(t, {"character", "sketch-character"})) {
    character_element(out, e);
  } else if (one_of(t, {"rect", "rectangle", "highlight"})) {
    flat_rect(out, e);
  } else if (one_of(t, {"circle", "ellipse"})) {
    flat_ellipse(out, e);
  } else if (t == "line") {
    render_line_element(out, e);
  } else if (t == "cursor") {
    render_cursor_element(out, e);
  } else if (is_sketch_kind(t)) {
    render_sketch_element(out, e, elements, kit);
  } else {
    render_placeholder_element(out, e);
  }
  out += "</g>";
}

}  // namespace orvek::motion
