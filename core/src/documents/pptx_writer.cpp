/*
 * Turns a Markdown outline into slide specs and slide specs into the XML parts of a presentation
 * package, which write_pptx passes to write_zip_package. The two halves meet only in the SlideSpec
 * vector, so a deck can also be built without an outline. The parts find each other through
 * relationship ids and numbered names that separate functions write, so those functions have to
 * count slides alike, from 1. A notes part is written only for a slide whose notes are not blank,
 * and the notes master only when there is such a slide.
 */
#include "documents/pptx_writer.hpp"

#include <algorithm>
#include <optional>

#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "documents/office_xml.hpp"

namespace orvek::documents {

namespace {

constexpr std::uint8_t kMaxLevel = 4;

// The root group of a slide's shape tree takes shape id 1, so the shapes inside it start at 2.
constexpr std::string_view kGroupShape =
    R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)";
constexpr std::string_view kEmptyTree =
    R"(<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld>)";
constexpr std::string_view kColourMap =
    R"(<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>)";
constexpr std::string_view kMasterMapping = "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>";

std::string declaration() { return std::string(kXmlDeclaration) + "\n"; }

// `<{element} xmlns:a=".." xmlns:r=".." xmlns:p=".."{extra}>`
std::string slide_root(std::string_view element, std::string_view extra = {}) {
  std::string out = "<";
  out += element;
  out += " xmlns:a=\"";
  out += kDrawingNs;
  out += "\" xmlns:r=\"";
  out += kOfficeRelsNs;
  out += "\" xmlns:p=\"";
  out += kSlideNs;
  out += "\"";
  // Appended right after a closing quote, so extra has to bring its own leading space, as the
  // layout's type attribute does.
  out += extra;
  out += ">";
  return out;
}

// Newlines go between items, not after the last. An empty item still leaves an empty line, as
// notes_list does in a deck without notes.
std::string lines(std::initializer_list<std::string> items) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += '\n';
    out += item;
    first = false;
  }
  return out;
}

std::string rels_open() { return declaration() + "<Relationships xmlns=\"" + std::string(kPackageRelsNs) + "\">"; }

// Listing, linking and writing a notes part all depend on this one test; if they disagreed, the
// package would refer to a part that is not there.
bool has_notes(const SlideSpec& slide) { return !utf8::trim(slide.notes).empty(); }
bool has_title(const SlideSpec& slide) { return !utf8::trim(slide.title).empty(); }

// Names each part of pptx_parts that is more than plain XML, so a part added there needs its
// override here. The .rels parts are covered by their extension.
std::string content_types(const std::vector<SlideSpec>& slides, bool notes) {
  std::string out = declaration() + "<Types xmlns=\"" + std::string(kContentTypesNs) + "\">\n";
  out += R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         "\n"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         "\n";
  out += content_override("/ppt/presentation.xml",
                          "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml") + "\n";
  out += content_override("/ppt/slideMasters/slideMaster1.xml",
                          "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml") + "\n";
  out += content_override("/ppt/slideLayouts/slideLayout1.xml",
                          "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml") + "\n";
  out += content_override("/ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml") + "\n";
  for (std::size_t i = 1; i <= slides.size(); ++i) {
    out += content_override("/ppt/slides/slide" + std::to_string(i) + ".xml",
                            "application/vnd.openxmlformats-officedocument.presentationml.slide+xml") + "\n";
  }
  if (notes) {
    out += content_override("/ppt/notesMasters/notesMaster1.xml",
                            "application/vnd.openxmlformats-officedocument.presentationml.notesMaster+xml") + "\n";
    // A notes part keeps its slide's number, so gaps are normal: notes on slides 1 and 3 give
    // notesSlide1 and notesSlide3.
    for (std::size_t i = 1; i <= slides.size(); ++i) {
      if (!has_notes(slides[i - 1])) continue;
      out += content_override("/ppt/notesSlides/notesSlide" + std::to_string(i) + ".xml",
                              "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml") + "\n";
    }
  }
  out += "</Types>";
  return out;
}

// A relationships part with one element per line.
std::string rels_lines(std::initializer_list<std::string> items) {
  std::string out = rels_open();
  for (const auto& item : items) out += "\n" + item;
  out += "\n</Relationships>";
  return out;
}

// The relationship ids have to match those of presentation_rels: rId1 is the master, then come the
// slides, then the notes master. With n = 3 the slides have rId2 to rId4 and the notes master has
// rId5.
std::string presentation(std::size_t n, bool notes) {
  std::string ids = "<p:sldIdLst>";
  for (std::size_t i = 1; i <= n; ++i) {
    // PresentationML reserves slide ids below 256, so the first slide gets 255 + 1.
    ids += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
  }
  ids += "</p:sldIdLst>";
  const std::string notes_list =
      notes ? "<p:notesMasterIdLst><p:notesMasterId r:id=\"rId" + std::to_string(n + 2) + "\"/></p:notesMasterIdLst>"
            : std::string();
  return declaration() + lines({slide_root("p:presentation"),
                                R"(<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>)",
                                ids, notes_list, R"(<p:sldSz cx="12192000" cy="6858000"/>)",
                                R"(<p:notesSz cx="6858000" cy="12192000"/>)", "</p:presentation>"});
}

std::string presentation_rels(std::size_t n, bool notes) {
  std::string out = rels_open();
  out += "\n" + relationship("rId1", "slideMaster", "slideMasters/slideMaster1.xml");
  for (std::size_t i = 1; i <= n; ++i) {
    out += "\n" + relationship("rId" + std::to_string(i + 1), "slide", "slides/slide" + std::to_string(i) + ".xml");
  }
  if (notes) out += "\n" + relationship("rId" + std::to_string(n + 2), "notesMaster", "notesMasters/notesMaster1.xml");
  out += "\n</Relationships>";
  return out;
}

// The theme schema wants at least three entries in each of the fill, line, effect and background
// lists, which is why the same fill is repeated. The colour phClr is replaced by that of the shape
// using the style. Line widths are in EMU, 12700 to the point, so they are 0.5, 1 and 1.5 points.
std::string theme() {
  const std::string fill = R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)";
  std::string ln;
  for (const char* w : {"6350", "12700", "19050"}) ln += std::string("<a:ln w=\"") + w + "\">" + fill + "</a:ln>";
  return declaration() +
         lines({"<a:theme xmlns:a=\"" + std::string(kDrawingNs) + "\" name=\"Orvek\">", "<a:themeElements>",
                R"(<a:clrScheme name="Orvek"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="1F2430"/></a:dk2><a:lt2><a:srgbClr val="F5F5F5"/></a:lt2><a:accent1><a:srgbClr val="DC8D1F"/></a:accent1><a:accent2><a:srgbClr val="2563EB"/></a:accent2><a:accent3><a:srgbClr val="059669"/></a:accent3><a:accent4><a:srgbClr val="DC2626"/></a:accent4><a:accent5><a:srgbClr val="7C3AED"/></a:accent5><a:accent6><a:srgbClr val="F59E0B"/></a:accent6><a:hlink><a:srgbClr val="2563EB"/></a:hlink><a:folHlink><a:srgbClr val="7C3AED"/></a:folHlink></a:clrScheme>)",
                R"(<a:fontScheme name="Orvek"><a:majorFont><a:latin typeface="Calibri Light"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme>)",
                R"(<a:fmtScheme name="Orvek">)", "<a:fillStyleLst>" + fill + fill + fill + "</a:fillStyleLst>",
                "<a:lnStyleLst>" + ln + "</a:lnStyleLst>",
                "<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></"
                "a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>",
                "<a:bgFillStyleLst>" + fill + fill + fill + "</a:bgFillStyleLst>", "</a:fmtScheme>",
                "</a:themeElements>", "</a:theme>"});
}

// Position and size are in EMU, 914400 to the inch, so 685800 is a margin of 0.75 inch. The id
// must be unique within the slide, and name goes into the XML unescaped.
struct Box {
  int id;
  const char* name;
  long x, y, cx, cy;
};

// Takes finished a:p elements with their text already escaped, and needs at least one, since a
// text body without a paragraph is invalid. The normAutofit element lets the text shrink to fit
// the box.
std::string text_box(const Box& box, const std::string& paragraphs) {
  std::string out = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(box.id) + "\" name=\"" + box.name +
                    "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>\n";
  out += "<p:spPr><a:xfrm><a:off x=\"" + std::to_string(box.x) + "\" y=\"" + std::to_string(box.y) +
         "\"/><a:ext cx=\"" + std::to_string(box.cx) + "\" cy=\"" + std::to_string(box.cy) + "\"/></a:xfrm>\n";
  out += "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>\n";
  out += "<p:txBody><a:bodyPr wrap=\"square\"><a:normAutofit/></a:bodyPr><a:lstStyle/>" + paragraphs +
         "</p:txBody></p:sp>";
  return out;
}

std::string slide_xml(const SlideSpec& slide) {
  std::string shapes;
  const bool titled = has_title(slide);
  if (titled) {
    // Font sizes are in hundredths of a point: 3200 here is 32 points, and 2000 for the bullets is
    // 20.
    shapes += text_box({2, "Title", 685800, 685800, 10820400, 1100000},
                       R"(<a:p><a:pPr algn="l"/><a:r><a:rPr lang="en-US" sz="3200" b="1" dirty="0"/><a:t>)" +
                           slide_xml_escape(slide.title) + "</a:t></a:r></a:p>");
  }
  if (!slide.bullets.empty()) {
    std::string paragraphs;
    for (const auto& [level, text] : slide.bullets) {
      // The negative indent hangs the bullet to the left of its text. At level 2 the text starts
      // at 228600 + 2 * 457200 = 1143000 and the bullet at 914400.
      paragraphs += "<a:p><a:pPr lvl=\"" + std::to_string(level) + "\" marL=\"" +
                    std::to_string(228600 + 457200 * static_cast<long>(level)) +
                    "\" indent=\"-228600\"><a:buFont typeface=\"Arial\"/><a:buChar char=\"\u2022\"/></a:pPr>"
                    "<a:r><a:rPr lang=\"en-US\" sz=\"2000\" dirty=\"0\"/><a:t>" +
                    slide_xml_escape(text) + "</a:t></a:r></a:p>";
    }
    // The title box ends at 685800 + 1100000 = 1785800, and the body starts 100000 below it.
    // Without a title the body moves up to the top margin. The height 6172200 - y keeps the lower
    // edge at 6172200 in both cases, which leaves 685800 free on a slide 6858000 high.
    const long y = titled ? 1885800 : 685800;
    shapes += text_box({titled ? 3 : 2, "Body", 685800, y, 10820400, 6172200 - y}, paragraphs);
  }
  std::string out = declaration() + slide_root("p:sld") + "\n<p:cSld><p:spTree>" + std::string(kGroupShape) + "\n";
  out += R"(<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>)";
  out += "\n";
  out += shapes;
  out += "</p:spTree></p:cSld>";
  out += kMasterMapping;
  out += "</p:sld>";
  return out;
}

// The notes flag has to be has_notes of this very slide, not the deck-wide flag that
// presentation_rels takes.
std::string slide_rels(std::size_t i, bool notes) {
  std::string out = rels_open() + "\n" + relationship("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") + "\n";
  if (notes) out += relationship("rId2", "notesSlide", "../notesSlides/notesSlide" + std::to_string(i) + ".xml");
  out += "</Relationships>";
  return out;
}

std::string notes_slide(const SlideSpec& slide) {
  return declaration() +
         lines({slide_root("p:notes"), "<p:cSld><p:spTree>" + std::string(kGroupShape), "<p:grpSpPr/>",
                R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="Notes Placeholder"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr><p:nvPr><p:ph type="body" idx="1"/></p:nvPr></p:nvSpPr>)",
                R"(<p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" dirty="0"/><a:t>)" +
                    slide_xml_escape(slide.notes) + "</a:t></a:r></a:p></p:txBody></p:sp>",
                "</p:spTree></p:cSld>" + std::string(kMasterMapping) + "</p:notes>"});
}

// The bullet text after a "1. " or "1) " marker, or none.
std::optional<std::string_view> after_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // Makes sure that text[i + 1] exists before it is read. For "12. Plan" i is 2 and "Plan" is
  // returned; "2024 plan" has a blank at i = 4 and gives none, so the year stays in the bullet.
  if (i == 0 || i + 2 > text.size()) return std::nullopt;
  if ((text[i] == '.' || text[i] == ')') && text[i + 1] == ' ') return text.substr(i + 2);
  return std::nullopt;
}

}  // namespace

std::string slide_xml_escape(std::string_view text) {
  // A dropped break leaves no blank behind: "one", a newline and "two" become "onetwo".
  std::string line(text);
  std::erase_if(line, [](char c) { return c == '\n' || c == '\r'; });
  return office_xml_escape(line);
}

// Keeps one slide open in current: a heading pushes it and opens the next, and the end of the
// outline pushes the last. Text before the first heading opens a slide without a title.
std::vector<SlideSpec> parse_slide_outline(std::string_view outline) {
  std::vector<SlideSpec> slides;
  std::optional<SlideSpec> current;
  for (const std::string_view line : split_lines(outline)) {
    const std::string_view r = utf8::trim_end(line);
    const std::string_view t = utf8::trim_start(r);
    if (t.empty()) continue;
    // Two bytes of indentation make one level: r still has the leading blanks that t lost, so five
    // spaces give 5 / 2 = 2 and twelve give 6, cut to 4. The limit has to come before the cast, or
    // 512 spaces would give 256 and wrap to 0.
    const auto level = static_cast<std::uint8_t>(std::min<std::size_t>((r.size() - t.size()) / 2, kMaxLevel));
    std::size_t hashes = 0;
    while (hashes < t.size() && t[hashes] == '#') ++hashes;
    // No blank is needed after the hashes, so "#Goals" is a heading. Hashes without text, or more
    // than six of them, fall through and become a bullet with the hashes kept.
    if (hashes >= 1 && hashes <= 6 && !utf8::trim(t.substr(hashes)).empty()) {
      if (current) slides.push_back(std::move(*current));
      current = SlideSpec{std::string(utf8::trim(t.substr(hashes))), {}, {}};
      continue;
    }
    if (!current) current = SlideSpec{};
    std::optional<std::string_view> notes;
    if (t.starts_with("> ")) {
      notes = t.substr(2);
    } else if (t.starts_with(">")) {
      notes = t.substr(1);
    }
    if (notes) {
      if (!current->notes.empty()) current->notes += ' ';
      current->notes += utf8::trim(*notes);
      continue;
    }
    std::string_view bullet = t;
    // A list marker is removed, but a line without one is kept whole, so plain paragraphs become
    // bullets too. Numbers are lost: "3. Ship" gives "Ship".
    if (t.size() > 1 && (t.starts_with("- ") || t.starts_with("* ") || t.starts_with("+ "))) {
      bullet = utf8::trim(t.substr(2));
      if (bullet.empty()) continue;
    } else if (auto rest = after_number(t)) {
      bullet = utf8::trim(*rest);
      if (bullet.empty()) continue;
    }
    current->bullets.emplace_back(level, std::string(bullet));
  }
  if (current) slides.push_back(std::move(*current));
  return slides;
}

Result<std::vector<PackagePart>> pptx_parts(const std::vector<SlideSpec>& slides) {
  // Refused before any part is built, so write_pptx returns this error without calling
  // write_zip_package.
  if (slides.empty()) return make_error("there is nothing to put on a slide");
  const std::size_t n = slides.size();
  const bool notes = std::any_of(slides.begin(), slides.end(), has_notes);
  std::vector<PackagePart> parts;
  parts.push_back({"[Content_Types].xml", content_types(slides, notes)});
  parts.push_back({"_rels/.rels", rels_lines({relationship("rId1", "officeDocument", "ppt/presentation.xml")})});
  parts.push_back({"ppt/presentation.xml", presentation(n, notes)});
  parts.push_back({"ppt/_rels/presentation.xml.rels", presentation_rels(n, notes)});
  // Masters and layouts share one range of ids, which starts at 2147483648 and allows no repeats.
  // The master has that first id in presentation(), so the layout takes the next.
  parts.push_back({"ppt/slideMasters/slideMaster1.xml",
                   declaration() + lines({slide_root("p:sldMaster"), std::string(kEmptyTree), std::string(kColourMap),
                                          R"(<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>)",
                                          "</p:sldMaster>"})});
  // Master and layout point at each other. A slide links only to the layout and reaches the theme
  // through layout and master.
  parts.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels",
                   rels_lines({relationship("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"),
                               relationship("rId2", "theme", "../theme/theme1.xml")})});
  parts.push_back({"ppt/slideLayouts/slideLayout1.xml",
                   declaration() + lines({slide_root("p:sldLayout", R"( type="blank" preserve="1")"),
                                          R"(<p:cSld name="Blank"><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld>)",
                                          std::string(kMasterMapping), "</p:sldLayout>"})});
  parts.push_back({"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                   rels_lines({relationship("rId1", "slideMaster", "../slideMasters/slideMaster1.xml")})});
  parts.push_back({"ppt/theme/theme1.xml", theme()});
  if (notes) {
    parts.push_back({"ppt/notesMasters/notesMaster1.xml",
                     declaration() + lines({slide_root("p:notesMaster"), std::string(kEmptyTree),
                                            std::string(kColourMap), "</p:notesMaster>"})});
    parts.push_back({"ppt/notesMasters/_rels/notesMaster1.xml.rels",
                     rels_lines({relationship("rId1", "theme", "../theme/theme1.xml")})});
  }
  for (std::size_t i = 1; i <= n; ++i) {
    const SlideSpec& slide = slides[i - 1];
    const std::string number = std::to_string(i);
    parts.push_back({"ppt/slides/slide" + number + ".xml", slide_xml(slide)});
    parts.push_back({"ppt/slides/_rels/slide" + number + ".xml.rels", slide_rels(i, has_notes(slide))});
    if (has_notes(slide)) {
      parts.push_back({"ppt/notesSlides/notesSlide" + number + ".xml", notes_slide(slide)});
      // The link back to the slide; slide_rels writes the opposite direction as rId2.
      parts.push_back({"ppt/notesSlides/_rels/notesSlide" + number + ".xml.rels",
                       rels_lines({relationship("rId1", "slide", "../slides/slide" + number + ".xml"),
                                   relationship("rId2", "notesMaster", "../notesMasters/notesMaster1.xml")})});
    }
  }
  return parts;
}

Status write_pptx(const std::filesystem::path& path, const std::vector<SlideSpec>& slides) {
  auto parts = pptx_parts(slides);
  if (!parts) return std::move(parts).take_error();
  return write_zip_package(path, parts.value());
}

}  // namespace orvek::documents
