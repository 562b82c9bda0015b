/*
 * Assembles one HTML page from the scenes, captions, brand kit and videos, escaping text for the
 * place it lands in: markup, attribute, style sheet or script. preview_html gathers the scene
 * templates and matching script arrays, fills the style sheet's placeholders, then joins the parts
 * with the player last. In the browser the player mounts one template at a time and works out
 * scene, caption and progress from the elapsed time.
 */
#include "motion/preview_page.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "base/xml_escape.hpp"
#include "motion/brand_kit.hpp"
#include "motion/captions.hpp"
#include "motion/number_text.hpp"
#include "motion/scene_svg.hpp"
#include "motion/svg_parts.hpp"
#include "motion/write_folder.hpp"
#include "platform/beneath.hpp"

namespace orvek::motion {

namespace stdfs = std::filesystem;

namespace {

// Characters a label writes as \u{…}: controls, invisible formatting and
// separators, unassigned and private ones, and marks that join the previous
// character (they would attach to the quote).
bool needs_code_escape(char32_t cp) {
  if (cp == U' ') return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      break;
  }
  // Combining marks such as U+0301 are in none of the categories above; their grapheme class
  // catches them.
  const auto* props = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
  return props->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
}

std::string label_literal(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const char32_t cp = utf8::decode_at(text, i, &len);
    switch (cp) {
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\0': out += "\\0"; break;
      // Labels stand inside the script element, which the HTML parser would end at a literal
      // </script> even within quotes.
      case U'<': out += "\\u003c"; break;
      default:
        if (needs_code_escape(cp)) {
          // The highest code point, 10ffff, takes ten characters plus the terminating zero, so 16
          // bytes are enough.
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
          out += buf;
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  return out + "\"";
}

// A number as the player script reads it: JavaScript has no literal "inf"
// or "nan", and one of those would stop the whole script.
std::string js_number(std::string text, float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return text;
}

float total_of(const MotionProject& p) {
  float total = 0;
  for (const auto& s : p.scenes) total += s.duration;
  return total;
}

// preview_html fills only the exact tokens {W}, {H}, {bottom}, {bg} and {fg}; other braces are
// plain CSS. A token must be spelled the same in its replace_all call, or it stays in the page.
// The stage's width limit keeps its height within 94vh: at 1080 by 1920 the width stops at 94vh *
// 1080 / 1920, about 52.9vh.
constexpr const char* kStyle = R"CSS(:root { --gold: #DC8D1F; --ink: #0A0A0B; --raised: #151517; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--ink); color: #eee; font: 15px/1.4 "Segoe UI", system-ui, sans-serif; display: flex; flex-direction: column; min-height: 100vh; }
header { padding: 12px 18px; display: flex; align-items: center; gap: 14px; border-bottom: 1px solid #262626; }
header b { color: var(--gold); }
header .meta { color: #9a9a9a; font-size: 13px; }
main { flex: 1; display: grid; place-items: center; padding: 18px; }
#stage { position: relative; max-width: min(94vw, calc(94vh * {W} / {H})); aspect-ratio: {W} / {H}; background: #000; border-radius: 10px; overflow: hidden; box-shadow: 0 10px 40px rgba(0,0,0,.5); }
#stage svg { width: 100%; height: 100%; display: block; }
#safe { position: absolute; inset: 5%; border: 2px dashed rgba(224,64,63,.7); border-radius: 4px; pointer-events: none; display: none; }
#stage.show-safe #safe { display: block; }
#caption { position: absolute; left: 6%; right: 6%; bottom: {bottom}%; text-align: center; pointer-events: none; }
#caption span { display: inline; background: {bg}; color: {fg}; font-weight: 600; font-size: clamp(14px, 2.1vw, 28px); line-height: 1.35; padding: .18em .5em; border-radius: 6px; box-decoration-break: clone; -webkit-box-decoration-break: clone; }
#caption:empty { display: none; }
footer { padding: 12px 18px; border-top: 1px solid #262626; display: flex; align-items: center; gap: 14px; }
button { background: var(--raised); color: #eee; border: 1px solid #333; border-radius: 7px; padding: 7px 14px; cursor: pointer; font-size: 14px; }
button:hover { border-color: var(--gold); }
button.primary { background: var(--gold); color: #1a1206; border-color: var(--gold); font-weight: 600; }
a.primary { background: var(--gold); color: #1a1206; border: 1px solid var(--gold); border-radius: 7px; padding: 7px 14px; font-size: 14px; font-weight: 600; text-decoration: none; }
a.primary:hover { filter: brightness(1.08); }
#track { flex: 1; height: 8px; background: #262626; border-radius: 4px; overflow: hidden; }
#bar { height: 100%; width: 0; background: var(--gold); }
#clock { color: #9a9a9a; font-variant-numeric: tabular-nums; min-width: 96px; text-align: right; }
#label { color: var(--gold); min-width: 140px; }
@keyframes kf-fade { from { opacity: 0 } to { opacity: 1 } }
@keyframes kf-slide { from { opacity: 0; transform: translateY(48px) } to { opacity: 1; transform: none } }
@keyframes kf-pop { from { opacity: 0; transform: scale(0.6) } 70% { transform: scale(1.05) } to { opacity: 1; transform: scale(1) } }
@keyframes kf-wipe { from { clip-path: inset(0 100% 0 0) } to { clip-path: inset(0 0 0 0) } }
)CSS";

// Needs durations, labels, cues and total declared before it. While playing, the position is base
// plus the seconds since anchor; play() sets anchor and pause() adds the elapsed time to base.
// Scene and cue ends are exclusive: with durations 4 and 6, t = 4 shows the second scene, and t =
// 10 falls through to the last. show() skips a scene already mounted, so rewinding sets shown to
// -1 to mount it afresh and restart its animations. Captions go in through textContent, so they
// are not parsed as markup.
constexpr const char* kPlayer = R"JS((function () {
  var scenes = Array.prototype.map.call(document.querySelectorAll('#scenes template.scene'), function (t) { return t.innerHTML; });
  var byId = function (id) { return document.getElementById(id); };
  var stage = byId('stage'), mount = byId('mount'), label = byId('label'), bar = byId('bar'), clock = byId('clock');
  var caption = byId('caption'), playBtn = byId('play'), capBtn = byId('capbtn');
  var shown = -1, playing = false, anchor = 0, base = 0, frame = 0, captionsOn = true;
  function show(i) {
    if (i === shown) return;
    shown = i;
    mount.innerHTML = i >= 0 && i < scenes.length ? scenes[i] : '';
    label.textContent = i >= 0 && i < labels.length ? labels[i] : '';
  }
  function sceneAt(t) {
    var acc = 0;
    for (var k = 0; k < durations.length; k++) {
      if (t < acc + durations[k]) return k;
      acc += durations[k];
    }
    return durations.length - 1;
  }
  function captionAt(t) {
    for (var k = 0; k < cues.length; k++) {
      if (cues[k].s <= t && t < cues[k].e) return cues[k].t;
    }
    return '';
  }
  function render(t) {
    var c = Math.min(t, total);
    show(sceneAt(c));
    bar.style.width = (total > 0 ? 100 * c / total : 0) + '%';
    clock.textContent = c.toFixed(1) + ' / ' + total.toFixed(1) + 's';
    var text = captionsOn ? captionAt(c) : '';
    caption.textContent = '';
    if (text) {
      var span = document.createElement('span');
      span.textContent = text;
      caption.appendChild(span);
    }
  }
  function tick(now) {
    if (!playing) return;
    var t = base + (now - anchor) / 1000;
    render(t);
    if (t >= total) { pause(); return; }
    frame = requestAnimationFrame(tick);
  }
  function play() {
    if (base >= total) { base = 0; shown = -1; }
    playing = true;
    anchor = performance.now();
    playBtn.textContent = '\u23F8 Pause';
    frame = requestAnimationFrame(tick);
  }
  function pause() {
    if (playing) base += (performance.now() - anchor) / 1000;
    playing = false;
    cancelAnimationFrame(frame);
    playBtn.textContent = base >= total ? '\u21BB Replay' : '\u25B6 Play';
  }
  playBtn.onclick = function () { if (playing) pause(); else play(); };
  byId('restart').onclick = function () {
    pause();
    base = 0;
    shown = -1;
    render(0);
    playBtn.textContent = '\u25B6 Play';
  };
  byId('safebtn').onclick = function () { stage.classList.toggle('show-safe'); };
  capBtn.onclick = function () {
    captionsOn = !captionsOn;
    capBtn.style.opacity = captionsOn ? '1' : '.45';
    render(base);
  };
  render(0);
})();
)JS";

// The search resumes after the inserted text, so a replacement that contains the token itself
// cannot loop forever.
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// Works byte by byte: the characters it handles are ASCII, so longer UTF-8 sequences pass
// unchanged. A raw line break inside quotes would be a syntax error, so \r is dropped and \n
// becomes a space: "a\r\nb" gives "a b".
std::string script_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '<': out += "\\u003c"; break;
      case '\r': break;
      case '\n': out += ' '; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// A folder that cannot be opened gives an empty list, not an error, so the page is still built,
// only without links.
std::vector<std::string> list_output_videos(const stdfs::path& root, const stdfs::path& folder) {
  std::vector<std::string> names;
  platform::DirReader reader;
  // A link that leads out lists nothing here; writing the page names it.
  if (platform::open_linked_folder_beneath(root, folder, reader) != 0) return names;
  int err = 0;
  while (const auto entry = reader.next(err)) {
    const std::string name(entry->name);
    const auto dot = name.rfind('.');
    // Only a lower-case mp4 after the last dot counts: a.b.mp4 passes, while clip.MP4 and a bare
    // .mp4 do not. Names that are not UTF-8 are skipped because the page is declared as UTF-8.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "mp4" || !utf8::is_valid(name)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string preview_html(const stdfs::path& root, const MotionProject& project) {
  const auto cues = load_captions(root).cues;
  const auto kit = load_brand_kit(root);
  const auto videos = list_output_videos(root, "output");
  const float total = total_of(project);
  const std::string ws = std::to_string(project.project.width), hs = std::to_string(project.project.height);
  const std::string title = xml_escape(project.project.title);

  std::string blocks, durations, labels, cue_list, links;
  // One pass fills blocks, durations and labels, so index i means the same scene in all three; the
  // player relies on this.
  for (const auto& scene : project.scenes) {
    blocks += "<template class=\"scene\" data-duration=\"" + svg::plain(scene.duration) + "\">" +
              render_scene_svg(project, scene, kit, false, std::nullopt) + "</template>";
    if (!durations.empty()) durations += ",";
    durations += js_number(svg::plain(scene.duration), scene.duration);
    if (!labels.empty()) labels += ",";
    labels += label_literal(utf8::is_blank(scene.name) ? scene.id : scene.name);
  }
  for (const auto& cue : cues) {
    if (!cue_list.empty()) cue_list += ",";
    // Three decimals keep milliseconds: a cue "Hi" from 1.5 to 3.25 becomes
    // {"s":1.500,"e":3.250,"t":"Hi"}.
    cue_list += "{\"s\":" + js_number(fixed(cue.start, 3), cue.start) + ",\"e\":" + js_number(fixed(cue.end, 3), cue.end) +
                ",\"t\":" + script_string(cue.text) + "}";
  }
  for (const auto& name : videos) {
    // The link is the bare file name because the page is written into output/, beside the videos.
    links += "<a class=\"primary\" href=\"" + xml_attr_escape(name) + "\" download>\u2B07 " + xml_escape(name) + "</a>";
  }

  std::string style = kStyle;
  style = replace_all(style, "{W}", ws);
  style = replace_all(style, "{H}", hs);
  style = replace_all(style, "{bottom}", project.project.format == VideoFormat::Vertical ? "13" : "7");
  // The kit's colours go into the style sheet; one holding "<" could close
  // the style element and one holding braces or ";" could add rules, so "<"
  // is written as a CSS escape and the others are left out.
  auto css = [](const std::string& v) {
    std::string out;
    for (const char c : v) {
      if (c == '<') {
        // The trailing space ends the CSS escape; without it "<a" would turn into \3ca, a
        // different character.
        out += "\\3c ";
      } else if (c != '{' && c != '}' && c != ';' && c != '\n' && c != '\r') {
        out += c;
      }
    }
    return out;
  };
  // Leaving out braces matters here too: a background holding {fg} would otherwise be filled in by
  // the next replacement.
  style = replace_all(style, "{bg}", css(kit ? kit->caption_background : std::string("rgba(0,0,0,.62)")));
  style = replace_all(style, "{fg}", css(kit ? kit->caption_text : std::string("#ffffff")));

  std::string page;
  page.reserve(blocks.size() + 8192);
  page += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<title>" + title + " \u2014 Orvek Ziru Motion preview</title>\n";
  page += "<style>\n" + style + "</style>\n</head>\n<body>\n";
  page += "<header><b>\U0001F985 Orvek Ziru Motion</b><span>" + title + "</span><span class=\"meta\">" + ws + "\u00D7" +
          hs + " \u00B7 " + std::to_string(project.scenes.size()) + " scenes \u00B7 " + fixed(total, 1) +
          "s</span></header>\n";
  // The caption and safe-area frame are siblings of the mount, so they survive when the player
  // replaces the mount's content.
  page += "<main><div id=\"stage\"><div id=\"mount\"></div><div id=\"safe\"></div><div id=\"caption\"></div></div></main>\n";
  page += "<footer><button id=\"play\" class=\"primary\">\u25B6 Play</button><button id=\"restart\">\u21BA "
          "Restart</button><span id=\"label\"></span><div id=\"track\"><div id=\"bar\"></div></div><span "
          "id=\"clock\">0.0 / " + fixed(total, 1) + "s</span><button id=\"capbtn\">CC</button><button "
          "id=\"safebtn\">Safe area</button>" + links + "</footer>\n";
  // Template content is inert, so a scene's animations start only once the player copies it into
  // the mount.
  page += "<div id=\"scenes\" hidden>" + blocks + "</div>\n";
  // The variables precede kPlayer because it draws the first frame as soon as it runs, and the
  // script comes last in the body so the templates and elements it looks up already exist.
  page += "<script>\nvar durations = [" + durations + "];\nvar labels = [" + labels + "];\nvar cues = [" + cue_list +
          "];\nvar total = " + js_number(svg::plain(total), total) + ";\n" + kPlayer + "</script>\n</body>\n</html>\n";
  return page;
}

Result<stdfs::path> write_preview_html(const stdfs::path& root, const MotionProject& project) {
  // Each call rebuilds the page and lists output/ again before writing, so videos added since the
  // last call get their links.
  if (auto written = write_project_file(root, "output/preview.html", preview_html(root, project)); !written.ok()) {
    return std::move(written).take_error();
  }
  return root / "output" / "preview.html";
}

}  // namespace orvek::motion
