// Drawing scenes as SVG: the worked numbers of charts, frames, captions and
// element kinds, and documents that stay well-formed whatever text a model
// puts into a project.
#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "motion/chart_svg.hpp"
#include "motion/element_svg.hpp"
#include "motion/scene_svg.hpp"
#include "motion/sketch_svg.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "support/python.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::motion;

namespace {

// The parser takes a list, so the element is wrapped in one. ASSERT macros cannot be used in a
// function that returns a value, hence EXPECT and a default element on failure. The error text is
// evaluated only when the check fails.
Element element(const char* json) {
  auto parsed = elements_from_json(JsonValue::array({JsonValue::parse(json)}));
  EXPECT_TRUE(parsed) << parsed.error();
  return parsed ? parsed->front() : Element{};
}

// The element is passed twice: as the one to draw and as the sole entry of the list in which
// references are looked up. Tests of arrows that point at other elements must therefore call
// render_element_svg themselves.
std::string draw(const Element& e, const std::optional<BrandKit>& kit = std::nullopt, bool still = false,
                 float w = 1920, float h = 1080) {
  std::string out;
  render_element_svg(out, e, {e}, kit, still, w, h);
  return out;
}

// The fragment inside the element's group.
std::string body(const Element& e, const std::optional<BrandKit>& kit = std::nullopt) {
  // The group's opening tag ends at the first '>', and the 4 taken off the end is the length of
  // "</g>". This holds as long as the tag's attributes contain no '>'.
  std::string s = draw(e, kit);
  const auto open = s.find('>');
  return s.substr(open + 1, s.size() - open - 1 - 4);
}

MotionProject project(std::uint32_t w, std::uint32_t h, VideoFormat format = VideoFormat::Horizontal) {
  MotionProject p;
  p.project.width = w;
  p.project.height = h;
  p.project.format = format;
  p.project.fps = 30;
  return p;
}

// The search moves on by one character after a hit, so overlapping matches count too.
std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(ChartDrawing, DefaultBoxWithTwoPointsMatchesTheWorkedNumbers) {
  // The second point is dropped because its value is text, and the label 5 is ignored because it
  // is not. The baseline is 614.4 - 25.6 = 588.8 long, so two points get slots of 294.4. A bar
  // takes 62 % of its slot, 182.5, and is centred in it: 25.6 + (294.4 - 182.5) / 2 = 81.5.
  // Heights scale with the largest value, so 1.5 gets half of the 310.8 that 3 gets, and a value
  // text sits 7.2 above its bar.
  const Element e = element(R"({"id":"c","type":"chart","data":[{"label":"A","value":3},{"value":"7"},{"label":5,"value":1.5}]})");
  EXPECT_EQ(body(e),
            "<line x1=\"25.6\" y1=\"352.8\" x2=\"614.4\" y2=\"352.8\" stroke=\"#888\" stroke-width=\"2\" opacity=\"0.6\"/>"
            "<rect x=\"81.5\" y=\"42.0\" width=\"182.5\" height=\"310.8\" rx=\"4\" fill=\"#DC8D1F\"/>"
            "<rect x=\"375.9\" y=\"197.4\" width=\"182.5\" height=\"155.4\" rx=\"4\" fill=\"#5ABE6E\"/>"
            "<text x=\"172.8\" y=\"34.8\" font-size=\"18\" fill=\"#888\" text-anchor=\"middle\">3</text>"
            "<text x=\"172.8\" y=\"377.9\" font-size=\"18\" fill=\"#888\" text-anchor=\"middle\" opacity=\"0.85\">A</text>"
            "<text x=\"467.2\" y=\"190.2\" font-size=\"18\" fill=\"#888\" text-anchor=\"middle\">1.5</text>");
}

TEST(ChartDrawing, PointsKindsColoursAndValueTexts) {
  // Charts without usable points are the 240 × 120 placeholder.
  for (const char* json : {R"({"id":"c","type":"chart"})", R"({"id":"c","type":"chart","data":{"a":1}})",
                           R"({"id":"c","type":"chart","data":[1,2,3]})"}) {
    EXPECT_EQ(body(element(json)),
              "<rect x=\"0.0\" y=\"0.0\" width=\"240.0\" height=\"120.0\" fill=\"none\" stroke=\"#999\" "
              "stroke-dasharray=\"6 6\"/><text x=\"120.0\" y=\"60.0\" font-size=\"24\" fill=\"#999\" "
              "text-anchor=\"middle\">c (chart)</text>")
        << json;
  }
  // With more bars than colours the palette starts again, so the first colour appears a second
  // time among seven bars.
  const std::string seven = body(element(
      R"({"id":"c","type":"chart","data":[{"value":1},{"value":1},{"value":1},{"value":1},{"value":1},{"value":1},{"value":1}]})"));
  EXPECT_EQ(count(seven, "fill=\"#DC8D1F\""), 2u);

  // The values pick out the number format. A value within a hair of a whole number loses its
  // decimals, so 2.0000004 gives "2", but 2.96 is rounded to one decimal and keeps it as "3.0".
  // 0.25 is an exact tie and goes to the even digit, "0.2". The label "&" must arrive escaped.
  const std::string line = body(element(
      R"({"id":"c","type":"chart","chartKind":"line","color":7,"data":[{"value":2.0000004},{"value":2.96},{"value":-4},{"value":2.5},{"label":"&","value":0.25}]})"));
  EXPECT_NE(line.find("<polyline points=\""), std::string::npos);
  EXPECT_EQ(count(line, "<circle"), 5u);
  EXPECT_EQ(count(line, "stroke=\"#DC8D1F\" stroke-width=\"4\""), 1u);  // a non-text colour is ignored
  EXPECT_LT(line.rfind("<circle"), line.find("<text"));                 // line, every dot, then labels
  for (const char* value : {">2<", ">3.0<", ">-4<", ">2.5<", ">0.2<", ">&amp;<"}) {
    EXPECT_NE(line.find(value), std::string::npos) << value;
  }
  // Kinds are compared with case, so "Line" is not a line chart and no polyline appears.
  EXPECT_EQ(body(element(R"({"id":"c","type":"chart","chartKind":"Line","data":[{"value":1}]})")).find("polyline"),
            std::string::npos);

  // With a largest value of zero, scaling by it would divide zero by zero. The bar must come out
  // with height 0.0, its value text the usual 7.2 above the baseline: 352.8 - 7.2 = 345.6.
  const std::string zeros = body(element(R"({"id":"c","type":"chart","data":[{"value":0}]})"));
  EXPECT_NE(zeros.find("height=\"0.0\""), std::string::npos);
  EXPECT_NE(zeros.find("y=\"345.6\" font-size=\"18\" fill=\"#888\" text-anchor=\"middle\">0<"), std::string::npos);
}

TEST(ElementDrawing, KindsAliasesAndTheirFixedNumbers) {
  struct Case {
    const char* json;
    const char* expected;  // a piece of the fragment
  };
  // Type names are compared with case, and an unknown or empty one gives a placeholder naming the
  // id and the type. Some sizes are bounded: a cursor twenty times as wide goes only from scale
  // 0.80 to 6.00, and a browser bar only from 28 to 64 when the window is ten times as high. In
  // the clip path id the quote becomes _22, its hex code, so that it can stand inside url(#...).
  // Relative assets get "../" in front. An empty pose drops the dot as well, and a character
  // without a name shows its id.
  const Case cases[] = {
      {R"({"id":"t","type":"Title"})", "text-anchor=\"middle\">t (Title)</text>"},
      {R"({"id":"e","type":""})", ">e ()</text>"},
      {R"({"id":"h","type":"highlight"})",
       "<rect x=\"0.0\" y=\"0.0\" width=\"200.0\" height=\"120.0\" rx=\"6\" fill=\"#ffd54a\" opacity=\"0.5\"/>"},
      {R"({"id":"r","type":"rect"})", "fill=\"#ffd54a\" opacity=\"1\"/>"},
      {R"({"id":"k","type":"cursor","size":{"width":12,"height":12}})", "scale(0.80)"},
      {R"({"id":"k","type":"cursor","size":{"width":240,"height":12}})", "scale(6.00)"},
      {R"({"id":"k","type":"cursor","position":{"x":5,"y":6}})", "translate(5.0,6.0) scale(1.60)"},
      {R"({"id":"b","type":"browser","size":{"width":400,"height":100}})", "width=\"400.0\" height=\"28.0\" rx=\"12\""},
      {R"({"id":"b","type":"browser-frame","size":{"width":400,"height":1000}})", "height=\"64.0\" rx=\"12\""},
      {R"({"id":"g","type":"character","character":"Guide","pose":"waving"})", ">Guide \u00B7 waving</text>"},
      {R"({"id":"g","type":"character","character":"Guide","pose":""})", ">Guide</text>"},
      {R"({"id":"g","type":"sketch-character"})", ">g</text>"},
      {R"({"id":"l","type":"line"})",
       "<line x1=\"0.0\" y1=\"0.0\" x2=\"240.0\" y2=\"0.0\" stroke=\"#333333\" stroke-width=\"6\" "
       "stroke-linecap=\"round\" pathLength=\"1\"/>"},
      {R"({"id":"o","type":"circle"})", "<ellipse cx=\"80.0\" cy=\"80.0\" rx=\"80.0\" ry=\"80.0\" fill=\"none\" "
                                       "stroke=\"#333333\" stroke-width=\"4\"/>"},
      {R"({"id":"i","type":"screenshot"})", ">\U0001F5BC i</text>"},
      {R"({"id":"i","type":"image","asset":"assets/a b.png"})", "<image href=\"../assets/a b.png\" x=\"0.0\""},
      {R"({"id":"p","type":"phone","asset":"x.png"})", "<clipPath id=\"dev-p\">"},
      {R"({"id":"a\"b","type":"device","asset":"x.png"})", "clip-path=\"url(#dev-a_22b)\""},
      {R"({"id":"s","type":"speech-bubble","content":"Hi"})",
       "<rect x=\"0.0\" y=\"0.0\" width=\"420.0\" height=\"120.0\" rx=\"19.2\" fill=\"#DC8D1F\"/>"
       "<path d=\"M92.4,120.0 l19.2,26.4 l19.2,0 Z\" fill=\"#DC8D1F\"/>"
       "<text x=\"210.0\" y=\"73.4\" font-size=\"38\" font-weight=\"600\" fill=\"#1a1206\" "
       "text-anchor=\"middle\">Hi</text>"},
  };
  // A case checks one piece of the fragment, so the rest of the drawing may change without failing
  // here.
  for (const auto& c : cases) EXPECT_NE(draw(element(c.json)).find(c.expected), std::string::npos) << c.json;
}

TEST(ElementDrawing, TextLayoutColoursAndAnimationStyle) {
  // A size given as a string counts as absent: the size is searched.
  const std::string searched =
      draw(element(R"({"id":"t","type":"text","content":"Hello world","fontSize":"48","size":{"width":100,"height":50}})"));
  // The search settles on 20 for the 100 × 50 box and breaks the text in two. Lines are 1.22 times
  // the size apart: 20 × 1.22 = 24.4.
  EXPECT_NE(searched.find("font-size=\"20\""), std::string::npos) << searched;
  EXPECT_NE(searched.find("<tspan x=\"0.0\" dy=\"0.0\">Hello</tspan><tspan x=\"0.0\" dy=\"24.4\">world</tspan>"),
            std::string::npos)
      << searched;
  // A numeric size is taken as it is, even though 48 is far too large for two lines in a box 50
  // high. The first baseline lies one font size below the top, hence y = 48.
  const std::string fixed =
      draw(element(R"({"id":"t","type":"text","content":"Hello world","fontSize":48,"size":{"width":100,"height":50}})"));
  EXPECT_NE(fixed.find("<text x=\"0.0\" y=\"48.0\" font-size=\"48\" font-weight=\"400\" fill=\"#111111\">"),
            std::string::npos);
  // A "content" that is not text does not block the fallback to "text". With neither, the text
  // element is still written, but empty.
  EXPECT_NE(draw(element(R"({"id":"t","type":"text","content":5,"text":"Hi"})")).find(">Hi</tspan>"),
            std::string::npos);
  EXPECT_NE(draw(element(R"({"id":"t","type":"caption"})")).find("fill=\"#111111\"></text>"), std::string::npos);

  BrandKit kit;
  // The kit's strings go into the output as they stand, so even "#TXT", which is no colour, can be
  // searched for. A cta takes the accent and a title the text colour; without a kit the cta falls
  // back to #111111.
  kit.accent = "#ACC";
  kit.text = "#TXT";
  EXPECT_NE(draw(element(R"({"id":"c","type":"cta","content":"Go"})"), kit).find("font-weight=\"700\" fill=\"#ACC\""),
            std::string::npos);
  EXPECT_NE(draw(element(R"({"id":"c","type":"cta","content":"Go"})")).find("fill=\"#111111\""), std::string::npos);
  EXPECT_NE(draw(element(R"({"id":"c","type":"title","content":"Go"})"), kit).find("fill=\"#TXT\""), std::string::npos);

  // A title at the right edge keeps a 120-wide box: one short word fits at the full size.
  const std::string edge = draw(element(R"({"id":"t","type":"title","content":"Go","position":{"x":1900,"y":0}})"));
  // Only 20 units remain between x = 1900 and the frame's edge at 1920; without the lower bound on
  // the width the search would have to squeeze the word into those.
  EXPECT_NE(edge.find("font-size=\"91\""), std::string::npos) << edge;

  struct Anim {
    const char* json;
    const char* style;
  };
  // Animation types map to a smaller set of keyframes: handwrite becomes a wipe and slide-up a
  // slide. A type that is not known, which includes "Pop" with a capital, becomes a fade. Negative
  // starts and durations are raised to zero.
  const Anim anims[] = {
      {R"({"type":"pop","start":0.2,"duration":0.5})", "animation:kf-pop 0.500s ease 0.200s both;transform-box:fill-box;"},
      {R"({"type":"Pop","start":0,"duration":1})", "animation:kf-fade 1.000s ease 0.000s both;transform-box:fill-box;"},
      {R"({"type":"fade","start":-1,"duration":0.8})", "animation:kf-fade 0.800s ease 0.000s both;transform-box:fill-box;"},
      {R"({"type":"handwrite","start":1,"duration":2})", "animation:kf-wipe 2.000s ease 1.000s both;transform-box:fill-box;"},
      {R"({"type":"slide-up","start":0,"duration":-3})", "animation:kf-slide 0.000s ease 0.000s both;transform-box:fill-box;"},
  };
  for (const auto& a : anims) {
    const Element e = element((std::string(R"({"id":"r","type":"rect","animation":)") + a.json + "}").c_str());
    // The 10 is the length of the opening <g style=" and the 2 that of the closing quote and
    // bracket, so the whole opening tag is compared and not just its beginning.
    EXPECT_EQ(draw(e).substr(0, 10 + std::string(a.style).size() + 2), std::string("<g style=\"") + a.style + "\">");
    // A still frame keeps the group but leaves its style empty, so no animation can hide or move
    // the element when a single picture is taken.
    EXPECT_EQ(draw(e, std::nullopt, true).substr(0, 12), "<g style=\"\">");
  }
}

TEST(SceneFrame, HeaderBackgroundsAndLayerOrder) {
  const MotionProject p = project(1920, 1080);
  Scene scene;
  scene.background.color = "#101010";
  EXPECT_EQ(render_scene_svg(p, scene, std::nullopt, false, std::nullopt),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1920 1080\" width=\"1920\" height=\"1080\" "
            "preserveAspectRatio=\"xMidYMid meet\" font-family=\"Segoe UI, Arial, sans-serif\"><rect x=\"0\" y=\"0\" "
            "width=\"1920\" height=\"1080\" fill=\"#101010\"/></svg>");

  // The colour set above is still there, so this also shows that a theme background ignores it: it
  // takes the kit's background, or #0A0A0B without a kit.
  scene.background.kind = Background::Kind::Theme;
  EXPECT_NE(render_scene_svg(p, scene, std::nullopt, false, std::nullopt).find("fill=\"#0A0A0B\""), std::string::npos);
  BrandKit kit;
  kit.background = "a\"&b";
  EXPECT_NE(render_scene_svg(p, scene, kit, false, std::nullopt).find("fill=\"a&quot;&amp;b\""), std::string::npos);

  struct Angle {
    float degrees;
    const char* coordinates;
  };
  // The gradient line is given in fractions of the frame and runs through its centre. Half the
  // cosine and half the sine are taken from 0.5 for the start and added for the end: at 45 degrees
  // 0.5 - 0.354 = 0.146 and 0.5 + 0.354 = 0.854. As y grows downwards, 90 degrees runs from top to
  // bottom.
  const Angle angles[] = {{0, "x1=\"0.000\" y1=\"0.500\" x2=\"1.000\" y2=\"0.500\""},
                          {45, "x1=\"0.146\" y1=\"0.146\" x2=\"0.854\" y2=\"0.854\""},
                          {90, "x1=\"0.500\" y1=\"0.000\" x2=\"0.500\" y2=\"1.000\""},
                          {180, "x1=\"1.000\" y1=\"0.500\" x2=\"0.000\" y2=\"0.500\""}};
  scene.background.kind = Background::Kind::Gradient;
  for (const auto& a : angles) {
    scene.background.angle = a.degrees;
    EXPECT_NE(render_scene_svg(p, scene, std::nullopt, false, std::nullopt).find(a.coordinates), std::string::npos)
        << a.degrees;
  }

  scene.background = Background{};
  // Layers decide the order from back to front, giving b, d, a, c. Since a and c share layer 2,
  // they must keep their order in the list, which calls for a stable sort. The unknown type makes
  // every element write its id and type, which the checks below look for.
  for (const auto& [id, layer] : std::vector<std::pair<std::string, int>>{{"a", 2}, {"b", -1}, {"c", 2}, {"d", 0}}) {
    Element e;
    e.id = id;
    e.type = "zzz";
    e.layer = layer;
    scene.elements.push_back(e);
  }
  const std::string svg = render_scene_svg(p, scene, std::nullopt, false, std::nullopt);
  EXPECT_LT(svg.find(">b (zzz)"), svg.find(">d (zzz)"));
  EXPECT_LT(svg.find(">d (zzz)"), svg.find(">a (zzz)"));
  EXPECT_LT(svg.find(">a (zzz)"), svg.find(">c (zzz)"));
  EXPECT_EQ(svg, render_scene_svg(p, scene, std::nullopt, true, std::nullopt));  // no animations: identical
}

TEST(SceneFrame, CaptionBoxAndWatermark) {
  struct Case {
    std::uint32_t w, h;
    VideoFormat format;
    std::string caption;
    const char* expected;  // empty: no box
  };
  // Twelve characters at size 56 need 12 × 56 × 0.55 + 56 = 425.6, so 426 wide, and (1920 - 426) /
  // 2 = 747 centres the box. A hundred characters would need far more and stop at 90 % of the
  // frame, 1728. The vertical box is worked out from the size before rounding: twelve times the
  // printed 35 would be 420, not 415. Quotes may stay as they are in text but not in attributes,
  // and a caption of blanks draws nothing.
  const Case cases[] = {
      {1920, 1080, VideoFormat::Horizontal, "twelve chars",
       "<rect x=\"747\" y=\"929\" width=\"426\" height=\"95\" rx=\"14\" fill=\"rgba(0,0,0,0.62)\"/><text x=\"960\" "
       "y=\"985\" font-size=\"56\" font-weight=\"600\" fill=\"#ffffff\" text-anchor=\"middle\">twelve chars</text>"},
      {1920, 1080, VideoFormat::Horizontal, std::string(100, 'x'), "<rect x=\"96\" y=\"929\" width=\"1728\""},
      {1080, 1920, VideoFormat::Vertical, "twenty characters!!!",
       "<rect x=\"333\" y=\"1624\" width=\"415\" height=\"59\" rx=\"9\""},
      {1080, 1920, VideoFormat::Vertical, "twenty characters!!!", "y=\"1658\" font-size=\"35\""},
      {1920, 1080, VideoFormat::Square, "  ab  ", ">  ab  </text>"},
      {1920, 1080, VideoFormat::Horizontal, "<b>\"x\"", ">&lt;b&gt;\"x\"</text>"},
      {1920, 1080, VideoFormat::Horizontal, "   ", ""},
      {1920, 1080, VideoFormat::Horizontal, "", ""},
  };
  for (const auto& c : cases) {
    const std::string svg = render_scene_svg(project(c.w, c.h, c.format), Scene{}, std::nullopt, true, c.caption);
    // Looks at the first character, so an empty string marks the cases without a box. The scene
    // has no elements, which leaves the caption as the one possible source of weight 600.
    if (*c.expected) {
      EXPECT_NE(svg.find(c.expected), std::string::npos) << c.caption << "\n" << svg;
    } else {
      EXPECT_EQ(svg.find("font-weight=\"600\""), std::string::npos) << c.caption;
    }
  }
  // "  ab  " counts six characters: 6 × 56 × 0.55 + 56 = 240.8.
  EXPECT_NE(render_scene_svg(project(1920, 1080), Scene{}, std::nullopt, true, std::string("  ab  ")).find("width=\"241\""),
            std::string::npos);

  BrandKit kit;
  kit.watermark = "Acme & Co";
  const std::string wide = render_scene_svg(project(1920, 1080), Scene{}, kit, true, std::string("hi"));
  // The text ends at 95 % of the width, 1920 × 0.95 = 1824, and below at 1080 × 0.95 = 1026. The
  // closing svg tag is part of the match because the watermark must be drawn last, above the
  // caption.
  EXPECT_NE(wide.find("<text x=\"1824\" y=\"1042\" font-size=\"40\" fill=\"#F2EFE9\" opacity=\"0.5\" "
                      "text-anchor=\"end\">Acme &amp; Co</text></svg>"),
            std::string::npos);
  EXPECT_LT(wide.find("font-weight=\"600\""), wide.find("text-anchor=\"end\""));
  EXPECT_NE(render_scene_svg(project(1080, 1920), Scene{}, kit, true, std::nullopt).find("x=\"1026\" y=\"1853\" font-size=\"24\""),
            std::string::npos);
  // An empty watermark is still a watermark: the text element is written with nothing in it.
  kit.watermark = "";
  EXPECT_NE(render_scene_svg(project(1080, 1920), Scene{}, kit, true, std::nullopt).find("text-anchor=\"end\"></text>"),
            std::string::npos);
}

TEST(SketchDrawing, StrokesAreSeededByIdAndShapedByKind) {
  const Element a = element(R"({"id":"one","type":"sketch-line","position":{"x":10,"y":20}})");
  const std::string first = draw(a);
  // The strokes look random but must repeat exactly, or a drawing would tremble from one frame to
  // the next. The seed comes from the id, so changing just the id below changes the strokes.
  EXPECT_EQ(first, draw(a));
  EXPECT_EQ(count(first, "<path "), 2u);
  EXPECT_EQ(count(first, " C"), 2u);
  EXPECT_NE(first.find("stroke-width=\"4.0\""), std::string::npos);
  Element b = a;
  b.id = "two";
  EXPECT_NE(draw(b), first);
  b.type = "underline";
  EXPECT_NE(draw(b).find("stroke-width=\"5.0\""), std::string::npos);

  // The fill is a plain rectangle written before the strokes, since later SVG shapes cover earlier
  // ones and it would otherwise hide the outline.
  const std::string box = draw(element(R"({"id":"r","type":"sketch-box","fill":"#eee"})"));
  EXPECT_EQ(box.find("<g style=\"\"><rect x=\"0.0\" y=\"0.0\" width=\"300.0\" height=\"180.0\" rx=\"6\" fill=\"#eee\" opacity=\"0.9\"/>"), 0u);
  EXPECT_EQ(count(box, " C"), 8u);  // two passes of four closed sides
  EXPECT_EQ(count(draw(element(R"({"id":"e","type":"sketch-ellipse"})")), " C"), 24u);
  // Two strokes drawn in two passes make four paths. A tick has two segments, which in two passes
  // gives four curves.
  EXPECT_EQ(count(draw(element(R"({"id":"x","type":"x-mark"})")), "<path "), 4u);
  EXPECT_EQ(count(draw(element(R"({"id":"x","type":"tick"})")), " C"), 4u);

  BrandKit kit;
  kit.accent = "#ACCENT";
  const std::string marker = draw(element(R"({"id":"m","type":"sketch-highlight"})"), kit);
  EXPECT_NE(marker.find("stroke=\"#ACCENT\" stroke-width=\"43.2\""), std::string::npos);
  EXPECT_NE(marker.find("opacity=\"0.45\"/>"), std::string::npos);

  // An arrow whose `to` names no element falls back to its own box, even when
  // `from` resolves: its shaft starts near its own position.
  Element target = element(R"({"id":"box","type":"rect","position":{"x":900,"y":900},"size":{"width":100,"height":100}})");
  Element arrow = element(R"({"id":"ar","type":"arrow","from":"box","to":"nowhere","position":{"x":10,"y":10}})");
  std::string out, alone;
  render_element_svg(out, arrow, {target, arrow}, std::nullopt, true, 1920, 1080);
  // With both references gone the arrow has just its own box to go by. Its id is unchanged, so the
  // jitter is the same and the two drawings can be compared as whole strings.
  arrow.properties.erase("from");
  arrow.properties.erase("to");
  render_element_svg(alone, arrow, {arrow}, std::nullopt, true, 1920, 1080);
  EXPECT_EQ(out, alone);
  EXPECT_EQ(count(out, "<path "), 6u);  // shaft and two barbs, two passes each
  Element joined = element(R"({"id":"ar","type":"arrow","from":"box","to":"box2"})");
  Element box2 = target;
  box2.id = "box2";
  box2.position = Point{100, 100};
  std::string both;
  render_element_svg(both, joined, {target, box2, joined}, std::nullopt, true, 1920, 1080);
  EXPECT_NE(both, alone);
}

// The generator and the first stroke of a rough line, computed independently
// in Python with float32 rounding after every operation.
TEST(SketchDrawing, MatchesAnIndependentOracle) {
  if (!platform::program_exists(test::python3())) GTEST_SKIP() << "python3 missing";
  // Python integers have no fixed width, so the masks cut every product and left shift to 64 bits
  // as unsigned C++ arithmetic does, and f() rounds to float32. The seed is made odd because a
  // xorshift generator that starts at zero stays there. A jitter lies from -1 up to but not
  // including 1. The order of the draws matters: two for the start, then six for both control
  // points and the end, whose jitter is damped by 0.6. One draw more or less shifts all that
  // follow, including the second pass.
  const char* script = R"PY(
import struct, sys
def f(x): return struct.unpack('f', struct.pack('f', x))[0]
def fnv(b):
    h = 14695981039346656037
    for c in b: h = ((h ^ c) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h
class G:
    def __init__(s, seed): s.s = seed
    def j(s):
        x = s.s
        x ^= (x << 13) & 0xFFFFFFFFFFFFFFFF
        x ^= x >> 7
        x ^= (x << 17) & 0xFFFFFFFFFFFFFFFF
        s.s = x
        return f(f(f(f(x % 100000) / 100000.0) - 0.5) * 2.0)
for ident in ["", "one", "arrow-1", "ünï"]:
    g = G(fnv(ident.encode()) | 1)
    print(ident, fnv(ident.encode()) | 1, " ".join("%.9g" % g.j() for _ in range(8)))
# rough line "one" from (10,20), default 240 x 0: roughness clamp(0.02*240) = 4.8
g = G(fnv(b"one") | 1)
R = f(f(0.02) * f(240.0))
def fmt(v): return "%.1f" % v
ax, ay, bx, by = 10.0, 20.0, 250.0, 20.0
for p in range(2):
    j1, j2 = g.j(), g.j()
    d = "M" + fmt(f(ax + f(j1 * R))) + "," + fmt(f(ay + f(j2 * R)))
    j = [g.j() for _ in range(6)]
    vx, vy = f(bx - ax), f(by - ay)
    c1x = f(f(ax + f(f(0.33) * vx)) + f(j[0] * R)); c1y = f(f(ay + f(f(0.33) * vy)) + f(j[1] * R))
    c2x = f(f(ax + f(f(0.66) * vx)) + f(j[2] * R)); c2y = f(f(ay + f(f(0.66) * vy)) + f(j[3] * R))
    ex = f(bx + f(f(j[4] * f(0.6)) * R)); ey = f(by + f(f(j[5] * f(0.6)) * R))
    d += " C" + fmt(c1x) + "," + fmt(c1y) + " " + fmt(c2x) + "," + fmt(c2y) + " " + fmt(ex) + "," + fmt(ey)
    print("path", d)
)PY";
  test::TempDir dir;
  const auto file = dir.path() / "oracle.py";
  ASSERT_TRUE(fs::write_file_atomic(file, script).ok());
  platform::SpawnOptions spawn;
  spawn.program = test::python3();
  spawn.args = {file.string()};
  auto run = platform::run(spawn);
  ASSERT_TRUE(run) << run.error();
  // The script's error output is added to the failure, since a script that breaks off would
  // otherwise show up merely as an exit code.
  ASSERT_EQ(run->exit_code, 0) << run->err;

  std::string mine;
  for (const char* id : {"", "one", "arrow-1", "ünï"}) {
    // The seed is also the generator's running state, which sketch_jitter moves on, so it has to
    // be printed before the first draw.
    std::uint64_t state = sketch_seed(id);
    mine += std::string(id) + " " + std::to_string(state);
    for (int i = 0; i < 8; ++i) {
      char buf[32];
      // Nine significant digits are enough to tell any two float32 values apart, so equal texts
      // mean equal numbers.
      std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(sketch_jitter(state)));
      mine += std::string(i ? " " : " ") + buf;
    }
    mine += "\n";
  }
  const std::string line = draw(element(R"({"id":"one","type":"sketch-line","position":{"x":10,"y":20}})"));
  // Skips the three characters of d=" and copies up to the next quote. The order is that of the
  // drawing, so the first and second pass must come out in the order in which the script prints
  // them.
  for (auto at = line.find("d=\""); at != std::string::npos; at = line.find("d=\"", at + 1)) {
    mine += "path " + line.substr(at + 3, line.find('"', at + 3) - at - 3) + "\n";
  }
  EXPECT_EQ(mine, run->out);
}

// Whatever a model writes into ids, kinds, colours, texts, labels or assets,
// every scene document parses as XML.
TEST(SceneFrame, HostileTextsStayWellFormed) {
  if (!platform::program_exists("xmllint")) GTEST_SKIP() << "xmllint missing";
  // Holds both kinds of quote and a '>' to break out of an attribute, a tag, an entity that is
  // already escaped, a reference to character 0, which XML forbids, the "]]>" that may not stand
  // in text, and an opened comment.
  const std::string evil = "x\"'><script>alert(1)</script>&amp;&#0;]]><!--";
  const std::vector<std::string> kinds = {
      "title", "text", "caption", "cta", "chart", "image", "screenshot", "phone", "device", "device-frame",
      "browser", "browser-frame", "callout", "speech-bubble", "character", "sketch-character", "rect",
      "rectangle", "highlight", "sketch-rect", "sketch-box", "circle", "ellipse", "sketch-circle",
      "sketch-ellipse", "line", "underline", "sketch-underline", "sketch-line", "sketch-highlight", "check",
      "checkmark", "tick", "sketch-check", "cross", "x-mark", "sketch-cross", "arrow", "connector",
      "sketch-arrow", "cursor", evil};
  MotionProject p = project(640, 360);
  Scene scene;
  scene.background.kind = Background::Kind::Image;
  scene.background.asset = evil;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    Element e;
    // The number makes the ids differ, and it also means that the bare text in "from" and "to"
    // below matches none of them, so the arrows take the path for names that cannot be resolved.
    e.id = evil + std::to_string(i);
    e.type = kinds[i];
    e.position = Point{10, 10};
    for (const char* key : {"content", "color", "stroke", "fill", "textColor", "asset", "url", "character", "pose",
                            "from", "to"}) {
      e.properties[key] = evil;
    }
    // The value is a real number, so the chart has a usable point and draws its label instead of
    // falling back to the placeholder.
    e.properties["data"] = JsonValue::array({{{"label", evil}, {"value", 2}}});
    e.animation = Animation{evil, 0, 1, {}};
    scene.elements.push_back(e);
  }
  BrandKit kit;
  kit.font_family = kit.text = kit.caption_background = kit.caption_text = kit.accent = kit.primary = evil;
  kit.watermark = evil;
  test::TempDir dir;
  int n = 0;
  // Four documents: with and without the kit, each with an image and a gradient background.
  // Animations stay on, so the animation type goes through the style code as well.
  for (const bool with_kit : {false, true}) {
    for (const auto kind : {Background::Kind::Image, Background::Kind::Gradient}) {
      scene.background.kind = kind;
      scene.background.from = scene.background.to = evil;
      const auto svg = render_scene_svg(p, scene, with_kit ? std::optional<BrandKit>(kit) : std::nullopt,
                                        false, evil);
      const auto file = dir.path() / ("s" + std::to_string(n++) + ".svg");
      ASSERT_TRUE(fs::write_file_atomic(file, svg).ok());
      platform::SpawnOptions spawn;
      spawn.program = "xmllint";
      spawn.args = {"--noout", file.string()};
      auto run = platform::run(spawn);
      ASSERT_TRUE(run) << run.error();
      // Does not stop the test, so one malformed document still leaves the others to be checked.
      EXPECT_EQ(run->exit_code, 0) << run->err;
    }
  }
}
