// The Markdown subset printed into PDFs.
#include "documents/markdown_html.hpp"

#include <gtest/gtest.h>

using orvek::documents::markdown_to_html;
using orvek::documents::render_inline_html;

// Each row fixes one block rule. A rule needs three dashes in a row, so "--" stays a paragraph and
// "- - -" is a list item holding "- -". A heading needs one to six hashes and a space. A table
// needs a separator row under its header, but the separator need not match the column count, and
// short body rows are not padded.
TEST(MarkdownHtml, Blocks) {
  struct Case {
    const char* markdown;
    const char* html;
  };
  const Case cases[] = {
      {"", ""},
      {"```js\nlet x = a<b;\n```", "<pre><code>let x = a&lt;b;\n</code></pre>\n"},
      {"```\n  indented  \n", "<pre><code>  indented\n</code></pre>\n"},
      {"- a\n```\nx", "<ul>\n<li>a</li>\n</ul>\n<pre><code>x\n</code></pre>\n"},
      {"Header | B", "<p>Header | B</p>\n"},
      {"| a | b |\n|---|:-:|\n| 1 | 2 |\nafter",
       "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>\n"
       "<p>after</p>\n"},
      {"|x||y|\n|-|\n|1|", "<table><thead><tr><th>x</th><th></th><th>y</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>\n"},
      {"| only | head |", "<p>| only | head |</p>\n"},
      {"---\n--\n- - -", "<hr/>\n<p>--</p>\n<ul>\n<li>- -</li>\n</ul>\n"},
      {"#Title\n####### x\n###### x\n#  Spaced  ", "<p>#Title</p>\n<p>####### x</p>\n<h6>x</h6>\n<h1>Spaced</h1>\n"},
      {"- a\n1. b\n- c", "<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n</ol>\n<ul>\n<li>c</li>\n</ul>\n"},
      {"  * one\n- two\n\n7. seven", "<ul>\n<li>one</li>\n<li>two</li>\n</ul>\n<ol>\n<li>seven</li>\n</ol>\n"},
      {"+ item", "<p>+ item</p>\n"},
      {"line one\nline two", "<p>line one</p>\n<p>line two</p>\n"},
      {"Tom & Jerry's \"show\"", "<p>Tom &amp; Jerry's \"show\"</p>\n"},
  };
  // The whole output is compared, so the newline that ends each block counts, and the Markdown
  // source names the failing row.
  for (const auto& c : cases) EXPECT_EQ(markdown_to_html(c.markdown), c.html) << c.markdown;
}

// Spans do not nest: backticks inside bold and asterisks inside code come out as written. A marker
// without its partner stays literal, while "****" is a closed pair around nothing.
TEST(MarkdownHtml, InlineSpans) {
  struct Case {
    const char* text;
    const char* html;
  };
  const Case cases[] = {
      {"a **b**  and `c`", "a <strong>b</strong>  and <code>c</code>"},
      {"**open only and *single*", "**open only and *single*"},
      {"****", "<strong></strong>"},
      {"**`code` in bold**", "<strong>`code` in bold</strong>"},
      {"`**not bold**`", "<code>**not bold**</code>"},
      {"`a<b` & **c>d**", "<code>a&lt;b</code> &amp; <strong>c&gt;d</strong>"},
      {"lone ` tick", "lone ` tick"},
      {"_under_ *it*", "_under_ *it*"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_inline_html(c.text), c.html) << c.text;
}
