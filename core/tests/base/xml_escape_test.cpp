#include "base/xml_escape.hpp"

#include <gtest/gtest.h>

using namespace orvek;

TEST(XmlEscape, EscapesTheThreeMarkupCharactersOnly) {
  struct Case {
    const char* in;
    const char* text;
    const char* attribute;
  };
  const Case cases[] = {
      {"a<b&c", "a&lt;b&amp;c", "a&lt;b&amp;c"},
      {"&", "&amp;", "&amp;"},
      {"", "", ""},
      {"plain text ünïcode", "plain text ünïcode", "plain text ünïcode"},
      {"say \"hi\" it's", "say \"hi\" it's", "say &quot;hi&quot; it's"},
      {"&amp; &lt;", "&amp;amp; &amp;lt;", "&amp;amp; &amp;lt;"},
      {"\"><script>", "\"&gt;&lt;script&gt;", "&quot;&gt;&lt;script&gt;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xml_escape(c.in), c.text) << c.in;
    EXPECT_EQ(xml_attr_escape(c.in), c.attribute) << c.in;
  }
}
