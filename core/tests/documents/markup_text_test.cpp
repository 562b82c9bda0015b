#include "documents/markup_text.hpp"

#include <gtest/gtest.h>

using namespace orvek::documents;

TEST(XmlToText, ParagraphsBreaksTabsAndBlankRuns) {
  struct Case {
    const char* xml;
    const char* text;
  };
  const Case cases[] = {
      {"<w:p><w:r><w:t>A</w:t></w:r></w:p><w:p><w:r><w:t>B</w:t></w:r></w:p>", "A\nB"},
      // Three empty paragraphs leave one empty line.
      {"<w:p><w:t>A</w:t></w:p><w:p></w:p><w:p/><w:p></w:p><w:p></w:p><w:p><w:t>B</w:t></w:p>", "A\n\nB"},
      // A leading tab stays, trailing blanks go.
      {"<w:p><w:t>x</w:t></w:p><w:p><w:r><w:tab/><w:t>indented   </w:t></w:r></w:p>", "x\n\tindented"},
      {"<w:p><w:t>one</w:t><w:br/><w:t>two</w:t></w:p>", "one\ntwo"},
      // A page break has attributes: it is only a tag.
      {"<w:p><w:t>a</w:t><w:br w:type=\"page\"/><w:t>b</w:t></w:p>", "ab"},
      {"<a:p><a:r><a:t>Title</a:t></a:r></a:p><a:p><a:t>Body</a:t></a:p>", "Title\nBody"},
      {"<text:h>Heading</text:h><text:p>Para</text:p>", "Heading\nPara"},
      {"<t>a &gt; b</t>", "a > b"},
      {"<t>a > b</t>", "a  b"},
      {"<t>caf&#233; &amp;amp; co</t>", "caf&#233; &amp; co"},
      {"<w:p>\r\n<w:t>crlf</w:t></w:p>\r\n", "crlf"},
      {"   <x/>  ", ""},
      {"\xC2\xA0text\xE3\x80\x80", "text"},  // no-break and ideographic spaces are white space
  };
  for (const auto& c : cases) EXPECT_EQ(xml_to_text(c.xml), c.text) << c.xml;
}

TEST(DecodeXmlEntities, SixReferencesEachDecodedOnce) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"&lt;&gt;&quot;&apos;&#39;&amp;", "<>\"''&"},
      {"&amp;amp;", "&amp;"},
      {"&amp;lt;", "&lt;"},
      {"&#x41; &nbsp; &copy;", "&#x41; &nbsp; &copy;"},
      {"a & b &", "a & b &"},
      {"&lt", "&lt"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_xml_entities(c.in), c.out) << c.in;
}

TEST(RtfToText, ControlWordsGroupsAndEscapes) {
  struct Case {
    const char* rtf;
    const char* text;
  };
  const Case cases[] = {
      {"{\\rtf1\\ansi Hello\\par World}", "Hello\nWorld"},
      {"{\\rtf1 A\\par\\pard B}", "A\n\nB"},
      {"{\\rtf1 x\\pararsid123 y}", "x\ny"},
      {"{\\rtf1\\b bold\\b0  plain}", "bold plain"},
      // Header groups come through as text.
      {"{\\rtf1{\\fonttbl{\\f0 Arial;}}Body}", "Arial;Body"},
      // An escaped brace counts but is not written; a hex escape keeps its digits.
      {"{\\rtf1 a\\{b\\}c}", "abc"},
      {"{\\rtf1 caf\\'e9}", "caf'e9"},
      // A doubled backslash starts a control word.
      {"{\\rtf1 a\\\\b c}", "ac"},
      {"{\\rtf1 \\u233?x}", "?x"},
      {"{\\rtf1 line\none}", "line\none"},
      // Below zero, text up to the next control is skipped.
      {"x}}skipped\\par{{kept", "x\nkept"},
  };
  for (const auto& c : cases) EXPECT_EQ(rtf_to_text(c.rtf), c.text) << c.rtf;
}

TEST(PartNumber, TrailingNumberOfTheFileName) {
  struct Case {
    const char* name;
    std::uint32_t number;
  };
  const Case cases[] = {
      {"slide7.xml", 7},
      {"ppt/slides/slide10.xml", 10},
      {"ppt\\slides\\slide10.xml", 10},
      {"slide12.xml.xml", 12},
      {"slide.xml", kNoPartNumber},
      {"notes.xml", kNoPartNumber},
      {"slide2b.xml", kNoPartNumber},
      {"slide4294967295.xml", 4294967295u},
      {"slide4294967296.xml", kNoPartNumber},
      {"slide99999999999999999999.xml", kNoPartNumber},
      {"dir3/slide.xml", kNoPartNumber},
      {"slide007", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(part_number(c.name), c.number) << c.name;
}
