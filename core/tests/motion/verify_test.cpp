// The verification engine, its report file and its summary.
#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "motion/project.hpp"
#include "motion/text_fit.hpp"
#include "motion/verify.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::motion;

namespace {

// Feeds small projects to the verification engine and compares the full list of issues, in order,
// then covers the report file, the summary text and the text fitting behind the overflow rule.
// Projects are assembled here as JSON and go through the real parser, so element fields of the
// wrong type reach the engine as they would from disk. `lines_of` flattens the resulting issues
// into strings for comparison. The `scenes` argument is pasted between array brackets, so it may
// be empty or hold several objects separated by commas. Most cases pass no folder; the asset case
// passes one so that paths can be looked up in it.
MotionProject project_of(const std::string& format, int w, int h, int fps, const std::string& scenes) {
  const std::string text = R"({"schemaVersion":"1.0","project":{"title":"t","type":"social-short","format":")" + format +
                           R"(","width":)" + std::to_string(w) + R"(,"height":)" + std::to_string(h) +
                           R"(,"fps":)" + std::to_string(fps) + R"(},"scenes":[)" + scenes + "]}";
  auto p = read_project_text(text);
  EXPECT_TRUE(p) << p.error();
  return p.value();
}

// Each issue becomes "severity ziru [scene/element] message | fix". A missing scene or element
// leaves its side of the slash empty, so a project-wide issue shows as [/], and without a fix the
// bar is dropped. The order is kept, which makes the order of the checks part of what is tested.
std::vector<std::string> lines_of(const std::vector<MotionIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) {
    out.push_back(std::string(severity_text(i.severity)) + " " + i.ziru + " [" + i.scene.value_or("") + "/" +
                  i.element.value_or("") + "] " + i.message + (i.fix ? " | " + *i.fix : ""));
  }
  return out;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(Verify, ProjectSettings) {
  // One bad setting can raise several issues: a width of 0 both departs from the format's usual
  // size and counts as a zero dimension. The checks do not stop at the first error.
  EXPECT_EQ(lines_of(verify_motion_project(project_of("horizontal", 0, 720, 0, ""), std::nullopt)),
            (Lines{"warning dimension-mismatch [/] Horizontal format is normally 1920×1080, but this project is 0×720 | "
                   "match the dimensions to the format, or the export will letterbox",
                   "error invalid-resolution [/] project has a zero dimension | set width and height to positive pixels",
                   "warning unusual-fps [/] frame rate 0 is outside the usual 1–120 | 24, 30, or 60 fps cover almost "
                   "every case",
                   "error no-scenes [/] project has no scenes | add at least one scene"}));
  // Both ends of the frame rate range are allowed, and 121 below is the first value above it.
  for (int fps : {1, 120}) {
    EXPECT_EQ(lines_of(verify_motion_project(project_of("square", 1080, 1080, fps, ""), std::nullopt)),
              (Lines{"error no-scenes [/] project has no scenes | add at least one scene"}));
  }
  EXPECT_EQ(verify_motion_project(project_of("square", 1080, 1080, 121, ""), std::nullopt)[0].ziru, "unusual-fps");
}

TEST(Verify, SceneTimingAndIds) {
  const std::string el = R"([{"id":"t","type":"title","content":"Hi","position":{"x":200,"y":300},"size":{"width":600,"height":200}}])";
  // Sixty seconds exactly is accepted while 75 is flagged. The repeated id is reported once with
  // its count, after the issues of the individual scenes, even though the second 'intro' comes
  // before 'sixty'.
  const auto issues = verify_motion_project(
      project_of("vertical", 1080, 1920, 30,
                 R"({"id":"intro","duration":75,"elements":)" + el + R"(},{"id":"zero","duration":0,"elements":)" + el +
                     R"(},{"id":"intro","duration":1},{"id":"sixty","duration":60,"elements":)" + el + "}"),
      std::nullopt);
  EXPECT_EQ(lines_of(issues),
            (Lines{"warning long-scene [intro/] scene 'intro' runs 75s — long enough to lose the viewer | split it or "
                   "tighten the narration",
                   "error invalid-duration [zero/] scene 'zero' has non-positive duration | give the scene a positive "
                   "duration in seconds",
                   "warning empty-scene [intro/] scene 'intro' has no elements — it will render blank | add a title, "
                   "visual, or character, or remove the scene",
                   "error duplicate-scene-id [intro/] scene id 'intro' is used 2 times — ids must be unique | rename "
                   "the duplicates"}));
  // The note on total runtime carries no scene or element and has no suggested remedy, so its line
  // ends after the message.
  EXPECT_EQ(lines_of(verify_motion_project(
                project_of("vertical", 1080, 1920, 30, R"({"id":"a","duration":2,"elements":)" + el + "}"),
                std::nullopt)),
            (Lines{"info short-video [/] total runtime is 2.0s — very short"}));
}

TEST(Verify, PlacementOnTheCanvas) {
  // At 1920×1080 the 5% margins are 96 and 54 pixels. 'headline' starts at x 50, inside the
  // margin. 'badge' starts at 1930, beyond the frame, and gets only the stronger error. 'wide' is
  // cut on the left but, being an image, gets no margin warning. 'edge' ends exactly at 1920 and
  // 1080, which is allowed. 'free' has no position, so nothing is checked.
  const std::string scene = R"({"id":"s","duration":6,"elements":[
    {"id":"headline","type":"text","content":"Hi","position":{"x":50,"y":300},"size":{"width":400,"height":100}},
    {"id":"badge","type":"text","content":"Hi","position":{"x":1930,"y":300}},
    {"id":"wide","type":"image","position":{"x":-10,"y":0},"size":{"width":100,"height":100}},
    {"id":"edge","type":"image","position":{"x":1820,"y":980},"size":{"width":100,"height":100}},
    {"id":"free","type":"text","content":"Hi"}]})";
  EXPECT_EQ(lines_of(verify_motion_project(project_of("horizontal", 1920, 1080, 30, scene), std::nullopt)),
            (Lines{"warning outside-safe-area [s/headline] text 'headline' sits in the 5% edge margin | pull it "
                   "toward the centre so it isn't cropped on some players",
                   "error off-canvas [s/badge] element 'badge' is positioned outside the 1920×1080 frame | move it "
                   "back inside the canvas",
                   "warning clipped [s/wide] element 'wide' extends past the frame edge and will be clipped | keep the "
                   "whole element within the canvas"}));

  // The caption ends at 1600 + 100 = 1700, and the bottom 12% of 1920 begins at 1689.6, so it
  // reaches in by about ten pixels.
  const std::string caption = R"({"id":"c","duration":6,"elements":[
    {"id":"cap","type":"caption","content":"Hi","position":{"x":100,"y":1600},"size":{"width":800,"height":100}}]})";
  EXPECT_EQ(lines_of(verify_motion_project(project_of("vertical", 1080, 1920, 30, caption), std::nullopt)),
            (Lines{"warning caption-in-ui-zone [c/cap] caption 'cap' reaches into the bottom 12% where the platform "
                   "UI sits | raise captions above the bottom UI zone"}));
  // The same caption and frame under the square format lose the caption warning, so that rule
  // follows the declared format and not the pixel size. The one issue left is the size not
  // matching the format.
  EXPECT_TRUE(verify_motion_project(project_of("square", 1080, 1920, 30, caption), std::nullopt).size() == 1);
}

TEST(Verify, TextAndCharts) {
  // An empty `content` string wins over `text`, so 'a' is empty, while the number in 'b' is passed
  // over in favour of `text`. The spaces in 'c' count as text and take up no room, even in a 10×10
  // box. 'g' and 'h' differ only in `fontSize`: the fixed 40 overflows, whereas without it the
  // text shrinks until it fits.
  const std::string scene = R"({"id":"s","duration":6,"elements":[
    {"id":"a","type":"title","content":"","text":"word"},
    {"id":"b","type":"title","content":5,"text":"word"},
    {"id":"c","type":"title","text":"   ","position":{"x":100,"y":100},"size":{"width":10,"height":10}},
    {"id":"d","type":"chart","data":[]},
    {"id":"e","type":"chart","data":[{"label":"x","value":1}]},
    {"id":"f","type":"text","content":"abcdefghijabcdefghij","position":{"x":100,"y":100},"size":{"width":100,"height":100}},
    {"id":"g","type":"text","content":"Hello world","position":{"x":100,"y":100},"size":{"width":100,"height":50},"fontSize":40},
    {"id":"h","type":"text","content":"Hello world","position":{"x":100,"y":100},"size":{"width":100,"height":50}}]})";
  EXPECT_EQ(lines_of(verify_motion_project(project_of("horizontal", 1920, 1080, 30, scene), std::nullopt)),
            (Lines{"error empty-text [s/a] title element 'a' has no text | set its `content`, or remove it",
                   "warning empty-chart [s/d] chart 'd' has no data | set its `data` to an array of {label, value} "
                   "points",
                   "error text-overflow [s/f] text 'f' doesn't fit its box even at the minimum readable size — it "
                   "will render clipped past the frame | shorten the text, widen/heighten its `size`, or split it "
                   "across more elements/scenes",
                   "error text-overflow [s/g] text 'g' doesn't fit its box even at the minimum readable size — it "
                   "will render clipped past the frame | shorten the text, widen/heighten its `size`, or split it "
                   "across more elements/scenes"}));
}

TEST(Verify, AnimationsReferencesAssetsAndDuplicates) {
  test::TempDir dir;
  dir.write("assets/images/there.png", "x");
  // This string holds two scenes. 'logo' ends at 4 + 2 = 6 seconds, past its 5.5-second scene,
  // while the same animation in 'other' ends exactly with the scene and passes. 'early' breaks two
  // rules and gets two issues. In 'arrow' the numeric `to` is ignored, and a `target` naming the
  // element itself is a valid reference. The id 'x' is counted per scene, so its use in 'other'
  // does not add to the three in 'intro'.
  const std::string scene = R"({"id":"intro","duration":5.5,"elements":[
    {"id":"logo","type":"image","animation":{"type":"fade","start":4,"duration":2}},
    {"id":"early","type":"image","animation":{"type":"fade","start":-0.5,"duration":-1}},
    {"id":"arrow","type":"arrow","from":"elsewhere","to":7,"target":"arrow"},
    {"id":"pic","type":"image","asset":"assets/images/there.png"},
    {"id":"gone","type":"image","asset":"assets/images/gone.png"},
    {"id":"x","type":"image"},{"id":"x","type":"image"},{"id":"x","type":"image"}]},
    {"id":"other","duration":6,"elements":[{"id":"x","type":"image","animation":{"type":"fade","start":4,"duration":2}}]})";
  EXPECT_EQ(lines_of(verify_motion_project(project_of("vertical", 1080, 1920, 30, scene), dir.path())),
            (Lines{"warning animation-overflows-scene [intro/logo] animation on 'logo' ends at 6.00s but scene 'intro' "
                   "is only 5.50s | shorten the animation or lengthen the scene",
                   "warning negative-start [intro/early] animation on 'early' starts before the scene (-0.50s) | set "
                   "the animation start to 0 or later",
                   "error negative-duration [intro/early] animation on 'early' has negative duration | give the "
                   "animation a non-negative duration",
                   "error broken-reference [intro/arrow] element 'arrow' refers to 'elsewhere' via `from`, which is "
                   "not in scene 'intro' | point `from` at an element id that exists in this scene",
                   "error missing-asset [intro/gone] element 'gone' references asset 'assets/images/gone.png', which "
                   "is missing | add the asset under assets/, or fix the path",
                   "error duplicate-element-id [intro/x] element id 'x' appears 3 times in scene 'intro' | element "
                   "ids must be unique within a scene"}));
}

TEST(Verify, ReportFileAndSummary) {
  test::TempDir dir;
  MotionProject p = project_of("vertical", 1080, 1920, 30, R"({"id":"intro","duration":6})");
  ASSERT_TRUE(save_motion_project(dir.path(), p));
  // The report call loads the project from the folder, which is why the project is saved first. It
  // returns the same issues it writes to disk.
  auto issues = write_verification_report(dir.path());
  ASSERT_TRUE(issues);
  // Absent fields are left out of the report instead of being written as null: this issue belongs
  // to a whole scene, so it has no `element` key.
  EXPECT_EQ(dir.read("verification/latest-report.json"),
            "{\n  \"issues\": [\n    {\n      \"severity\": \"warning\",\n      \"ziru\": \"empty-scene\",\n"
            "      \"scene\": \"intro\",\n      \"message\": \"scene 'intro' has no elements — it will render blank\",\n"
            "      \"fix\": \"add a title, visual, or character, or remove the scene\"\n    }\n  ]\n}");
  EXPECT_EQ(format_verification_summary(issues.value()),
            "Motion verification: 0 error(s), 1 warning(s), 0 info.\n  ⚠ empty-scene [intro]: scene 'intro' has no "
            "elements — it will render blank\n      ↳ add a title, visual, or character, or remove the scene\n");
  EXPECT_EQ(format_verification_summary({}), "Motion verification: passed — no issues.");
  EXPECT_EQ(verification_report_text({}), "{\n  \"issues\": []\n}");
  // The info issue comes before the error and stays there in the summary, which counts by severity
  // but does not sort. With no scene the brackets are dropped, and with no fix the arrow line is
  // too.
  const std::vector<MotionIssue> mixed = {
      {Severity::Info, "short-video", std::nullopt, std::nullopt, "total runtime is 2.0s — very short", std::nullopt},
      {Severity::Error, "off-canvas", "s", "e", "m", "f"}};
  EXPECT_EQ(format_verification_summary(mixed),
            "Motion verification: 1 error(s), 0 warning(s), 1 info.\n  ℹ short-video: total runtime is 2.0s — very "
            "short\n  ✘ off-canvas [s/e]: m\n      ↳ f\n");
  // A folder without a project gives a failed result, which is distinct from a successful one with
  // an empty issue list.
  EXPECT_FALSE(write_verification_report(dir.path() / "nowhere"));
}

TEST(TextFit, SearchesDownToAReadableSize) {
  // With no size given, the largest readable size that fits is searched for. Line height is about
  // 1.25 times the font size, so two lines take 2 × 24.41 = 48.82 of the 50 available. The search
  // stops just short of the ideal 20, hence the tolerance.
  const FittedText hello = fit_text("Hello world", 100, 50, std::nullopt, false);
  EXPECT_EQ(hello.lines, (std::vector<std::string>{"Hello", "world"}));
  EXPECT_NEAR(hello.font_size, 19.52f, 0.01f);
  EXPECT_NEAR(hello.line_height, 24.41f, 0.01f);
  EXPECT_FALSE(hello.overflow);

  // A given size is kept even when the text does not fit; the result only flags the overflow.
  const FittedText fixed_size = fit_text("Hello world", 100, 50, 40.0f, false);
  EXPECT_EQ(fixed_size.font_size, 40.0f);
  EXPECT_TRUE(fixed_size.overflow);

  // A word without spaces is not broken. It stays on one line, and the search gives up at its
  // lower limit of 14.
  const FittedText long_word = fit_text("abcdefghijabcdefghij", 100, 100, std::nullopt, false);
  EXPECT_EQ(long_word.lines.size(), 1u);
  EXPECT_EQ(long_word.font_size, 14.0f);
  EXPECT_TRUE(long_word.overflow);

  // Blank text returns early with no lines, so the requested 1000 comes back without the limit of
  // 400 applied to real text below. With no size requested, empty text reports 32.
  const FittedText blank = fit_text(" \t", 100, 100, 1000.0f, false);
  EXPECT_TRUE(blank.lines.empty());
  EXPECT_EQ(blank.font_size, 1000.0f);
  EXPECT_EQ(fit_text("", 1, 1, std::nullopt, false).font_size, 32.0f);
  // A negative width or zero height is reported as overflow and does not fail.
  EXPECT_TRUE(fit_text("x", -5, 0, std::nullopt, false).overflow);
  // Requested sizes for real text are held between 1 and 400.
  EXPECT_EQ(fit_text("x", 100, 100, 0.0f, false).font_size, 1.0f);
  EXPECT_EQ(fit_text("x", 100, 100, 900.0f, false).font_size, 400.0f);

  // A line break at either end yields an empty line there, so blank lines the writer typed are
  // kept.
  EXPECT_EQ(wrap_text("word\n", 1000, 10, false), (std::vector<std::string>{"word", ""}));
  EXPECT_EQ(wrap_text("\nword", 1000, 10, false), (std::vector<std::string>{"", "word"}));
  // Runs of spaces and tabs shrink to one space, so the original spacing cannot be recovered from
  // the wrapped lines.
  EXPECT_EQ(wrap_text("a  \t b", 1000, 10, false), (std::vector<std::string>{"a b"}));
  // Wrapping happens only at whitespace, so Japanese text without spaces stays on one line however
  // narrow the box is.
  EXPECT_EQ(wrap_text("日本語のテキスト", 10, 10, false), (std::vector<std::string>{"日本語のテキスト"}));
}
