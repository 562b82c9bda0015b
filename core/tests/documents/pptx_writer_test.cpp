// The deck writer: outlines to slides, the slide XML, and the written
// package as LibreOffice and our own reader open it.
#include "documents/pptx_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/document_reader.hpp"
#include "office_checks.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::documents;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Bullets = std::vector<std::pair<std::uint8_t, std::string>>;

// Finds a part by its full path in the package, or null when there is none. The pointer leads into
// the given vector, so that vector must outlive it and stay unchanged.
const PackagePart* part_named(const std::vector<PackagePart>& parts, std::string_view name) {
  for (const auto& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Goes from outline text to package parts. A refusal is recorded as a test failure and gives an
// empty list; ASSERT_TRUE cannot be used here because it returns without a value.
std::vector<PackagePart> parts_of(std::string_view outline) {
  auto parts = pptx_parts(parse_slide_outline(outline));
  EXPECT_TRUE(parts.ok()) << parts.error();
  return parts ? parts.value() : std::vector<PackagePart>{};
}

}  // namespace

TEST(SlideOutline, LinesBecomeSlidesBulletsAndNotes) {
  // Text before the first heading opens a slide without a title, and a heading of any level from
  // one to six hashes opens the next, with or without a space after the hashes.
  const auto slides = parse_slide_outline(
      "intro line\n"
      "# Agenda\n"
      "##Results\n"
      "- top\n"
      "  - sub\n"
      "\t- tabbed\n"
      "          * deepest\n"
      "3) third\n"
      "3. third too\n"
      "3.third\n"
      "-\n"
      "- \n"
      "####### x\n"
      "###\n"
      "> First\n"
      ">second\n"
      ">\n");
  ASSERT_EQ(slides.size(), 3u);
  EXPECT_EQ(slides[0].title, "");
  EXPECT_EQ(slides[0].bullets, (Bullets{{0, "intro line"}}));
  EXPECT_EQ(slides[1].title, "Agenda");
  EXPECT_TRUE(slides[1].bullets.empty());
  EXPECT_EQ(slides[2].title, "Results");
  // Two leading spaces make one level, and the level stops at 4: the ten spaces before "deepest"
  // would give 5. A tab adds no level. A list marker counts only with a blank and some text after
  // it, so "3.third" and a lone "-" are kept whole, as are seven hashes or hashes with no title.
  EXPECT_EQ(slides[2].bullets, (Bullets{{0, "top"},
                                        {1, "sub"},
                                        {0, "tabbed"},
                                        {4, "deepest"},
                                        {0, "third"},
                                        {0, "third too"},
                                        {0, "3.third"},
                                        {0, "-"},
                                        {0, "-"},
                                        {0, "####### x"},
                                        {0, "###"}}));
  // Note lines are joined with a space, and the empty ">" still adds its separator, hence the
  // blank at the end.
  EXPECT_EQ(slides[2].notes, "First second ");
  EXPECT_TRUE(parse_slide_outline(" \n\n\t\n").empty());
}

TEST(SlideOutline, Escaping) {
  // A tab is kept, but line breaks and other control characters are dropped without a space in
  // their place, so "x\ny\rz" becomes "xyz". A broken UTF-8 byte turns into U+FFFD and the "("
  // after it survives.
  const std::pair<std::string, std::string> cases[] = {
      {"R&D <2025> \"q\" it's\tx\ny\rz\x01", "R&amp;D &lt;2025&gt; &quot;q&quot; it's\txyz"},
      // Characters XML cannot carry at all would make the whole slide unreadable.
      {"a\uFFFEb\uFFFFc\x1F\u00e9\U0001F600", "abc\u00e9\U0001F600"},
      {"bad \xC3( byte", "bad \uFFFD( byte"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(slide_xml_escape(in), out) << in;
}

TEST(SlidePackage, EmptyOutlineIsRefused) {
  auto parts = pptx_parts({});
  ASSERT_FALSE(parts.ok());
  EXPECT_EQ(parts.error(), "there is nothing to put on a slide");
  test::TempDir dir;
  // The file writer gives the same refusal as the part builder, and does so without creating the
  // file.
  EXPECT_EQ(write_pptx(dir / "deck.pptx", {}).error(), "there is nothing to put on a slide");
  EXPECT_FALSE(std::filesystem::exists(dir / "deck.pptx"));
}

TEST(SlidePackage, SlideShapes) {
  // Three slides cover the three layouts: body only, title with body, and title only.
  const auto parts = parts_of("untitled bullet\n# R&D <2025>\n- a\n  - b\n# Only title\n");
  const std::string& first = part_named(parts, "ppt/slides/slide1.xml")->content;
  EXPECT_THAT(first, Not(HasSubstr("name=\"Title\"")));
  EXPECT_THAT(first, HasSubstr(R"(<p:cNvPr id="2" name="Body"/>)"));
  // Without a title the body starts at the top margin, 685800, and is 5486400 high, so it ends at
  // 6172200. That leaves 685800 below it on a slide 6858000 high.
  EXPECT_THAT(first, HasSubstr(R"(<a:off x="685800" y="685800"/><a:ext cx="10820400" cy="5486400"/>)"));

  const std::string& second = part_named(parts, "ppt/slides/slide2.xml")->content;
  EXPECT_THAT(second,
              HasSubstr(R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="Title"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>)"
                        "\n"
                        R"(<p:spPr><a:xfrm><a:off x="685800" y="685800"/><a:ext cx="10820400" cy="1100000"/></a:xfrm>)"
                        "\n"
                        R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>)"
                        "\n"
                        R"(<p:txBody><a:bodyPr wrap="square"><a:normAutofit/></a:bodyPr><a:lstStyle/>)"
                        R"(<a:p><a:pPr algn="l"/><a:r><a:rPr lang="en-US" sz="3200" b="1" dirty="0"/><a:t>R&amp;D &lt;2025&gt;</a:t></a:r></a:p></p:txBody></p:sp>)"));
  // Shape ids follow the shapes actually written: the body is 3 after a title, but 2 on the first
  // slide, which has none.
  EXPECT_THAT(second, HasSubstr(R"(<p:cNvPr id="3" name="Body"/>)"));
  // The title box ends at 685800 + 1100000 = 1785800, and the body starts 100000 below it. Its
  // height shrinks to 4286400, so it still ends at 6172200, as on a slide without a title.
  EXPECT_THAT(second, HasSubstr(R"(<a:off x="685800" y="1885800"/><a:ext cx="10820400" cy="4286400"/>)"));
  // The negative indent hangs the bullet sign to the left of its text: at level 1 the text starts
  // at 685800 and the sign at 685800 - 228600 = 457200.
  EXPECT_THAT(second, HasSubstr(R"(<a:pPr lvl="1" marL="685800" indent="-228600"><a:buFont typeface="Arial"/><a:buChar char="•"/></a:pPr>)"
                                R"(<a:r><a:rPr lang="en-US" sz="2000" dirty="0"/><a:t>b</a:t></a:r>)"));
  const std::string& third = part_named(parts, "ppt/slides/slide3.xml")->content;
  EXPECT_THAT(third, HasSubstr("name=\"Title\""));
  EXPECT_THAT(third, Not(HasSubstr("name=\"Body\"")));
}

TEST(SlidePackage, NotesPartsOnlyWhereThereAreNotes) {
  const auto plain = parts_of("# A\n- x\n# B\n");
  for (const auto& p : plain) EXPECT_THAT(p.name, Not(HasSubstr("notes"))) << p.name;
  const std::string& presentation = part_named(plain, "ppt/presentation.xml")->content;
  // Slide ids count up from 256, the lowest the format allows, and the slides' relationship ids
  // start at rId2.
  EXPECT_THAT(presentation, HasSubstr(R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/></p:sldIdLst>)"
                                      "\n\n"
                                      R"(<p:sldSz cx="12192000" cy="6858000"/>)"));
  EXPECT_THAT(part_named(plain, "[Content_Types].xml")->content, Not(HasSubstr("notes")));

  // Slides 1 and 3 have notes and slide 2 has none, so the test can tell numbering by slide from
  // numbering by count.
  const auto noted = parts_of("# A\n> say this\n# B\n- x\n# C\n>  and this\n");
  std::vector<std::string> names;
  for (const auto& p : noted) names.push_back(p.name);
  // The order matters too: the shared parts come first, then each slide with its relationships
  // and, directly after, its notes. The notes part takes the slide's number, so notesSlide3 exists
  // without a notesSlide2.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels",
                       "ppt/slideMasters/slideMaster1.xml", "ppt/slideMasters/_rels/slideMaster1.xml.rels",
                       "ppt/slideLayouts/slideLayout1.xml", "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                       "ppt/theme/theme1.xml", "ppt/notesMasters/notesMaster1.xml",
                       "ppt/notesMasters/_rels/notesMaster1.xml.rels", "ppt/slides/slide1.xml",
                       "ppt/slides/_rels/slide1.xml.rels", "ppt/notesSlides/notesSlide1.xml",
                       "ppt/notesSlides/_rels/notesSlide1.xml.rels", "ppt/slides/slide2.xml",
                       "ppt/slides/_rels/slide2.xml.rels", "ppt/slides/slide3.xml", "ppt/slides/_rels/slide3.xml.rels",
                       "ppt/notesSlides/notesSlide3.xml", "ppt/notesSlides/_rels/notesSlide3.xml.rels"}));
  // The three slides use rId2 to rId4, so the notes master gets the next id, rId5. Another slide
  // in this outline would move it.
  EXPECT_THAT(part_named(noted, "ppt/presentation.xml")->content,
              HasSubstr("\n<p:notesMasterIdLst><p:notesMasterId r:id=\"rId5\"/></p:notesMasterIdLst>\n"));
  // Compared whole, because the notes link must point to the part numbered like this slide.
  EXPECT_EQ(part_named(noted, "ppt/slides/_rels/slide1.xml.rels")->content,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/>\n"
            "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide\" Target=\"../notesSlides/notesSlide1.xml\"/></Relationships>");
  // The outline has two spaces after the ">", and neither reaches the notes text.
  EXPECT_THAT(part_named(noted, "ppt/notesSlides/notesSlide3.xml")->content, HasSubstr("<a:t>and this</a:t>"));
  const std::string& types = part_named(noted, "[Content_Types].xml")->content;
  EXPECT_THAT(types, HasSubstr("/ppt/notesSlides/notesSlide1.xml"));
  // A content type entry for a part that is not in the package must not appear.
  EXPECT_THAT(types, Not(HasSubstr("/ppt/notesSlides/notesSlide2.xml")));
}

TEST(SlidePackage, RealReadersOpenIt) {
  if (!test::office_peers_present()) GTEST_SKIP() << "LibreOffice, Poppler, python3 or xmllint missing";
  test::TempDir dir;
  const auto path = dir / "deck.pptx";
  // The second title carries U+FFFE and U+FFFF, which XML does not allow. If the writer let them
  // through, xmllint would report that slide just below.
  ASSERT_TRUE(write_pptx(path, parse_slide_outline("# Launch Plan\n- Ship in March\n  - Beta first\n"
                                                   "> Mention the budget risk.\n# Team &\uFFFE Budget\uFFFF\n- Hire two engineers\n"))
                  .ok());
  EXPECT_EQ(test::malformed_parts(path), std::vector<std::string>{});

  auto read = read_document(path);
  ASSERT_TRUE(read.ok()) << read.error();
  // Our reader sets the title apart with an empty line and puts each bullet on its own line; the
  // nested bullet's level does not show in the text.
  EXPECT_THAT(read->text, HasSubstr("Launch Plan\n\nShip in March\nBeta first"));
  EXPECT_THAT(read->text, HasSubstr("Notes: Mention the budget risk."));
  // The two forbidden characters are gone and the escaped ampersand is read back as a single sign.
  EXPECT_THAT(read->text, HasSubstr("Team & Budget"));

  // The PDF goes into the deck's own temporary folder and is read back as text, which shows that
  // the slides really render and do not merely parse.
  auto pdf = test::libreoffice_pdf(path, dir.path());
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  const std::string text = test::pdf_text(pdf.value());
  EXPECT_THAT(text, HasSubstr("Launch Plan"));
  EXPECT_THAT(text, HasSubstr("Hire two engineers"));
}
