/*
 * Checks a web search from the query to the list of hits: the form body that is posted, the
 * cleaning of text cut from the HTML, the parsing of a saved results page, and the whole request
 * made through curl. The request tests point ORVEK_SEARCH_URL at a local server, which leaves the
 * posted body and agent as files in its site folder. Each such case sets the variable in a block
 * of its own, before the search call that reads it.
 */
#include "web/web_search.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/fs.hpp"
#include "support/temp_dir.hpp"
#include "support/web_server.hpp"
#include "support/scoped_env.hpp"

namespace web = orvek::web;
using orvek::test::ScopedEnv;
using orvek::test::TempDir;
using orvek::test::WebServer;
namespace stdfs = std::filesystem;

namespace {

std::string fixture_page() {
  return orvek::fs::read_file(stdfs::path(ORVEK_SOURCE_DIR) / "core/tests/web/fixtures/search_results.html").value();
}

}  // namespace

TEST(WebSearch, FormBody) {
  // A space becomes a plus, so a real plus must become %2B or the two could not be told apart.
  // Other characters are escaped byte by byte in UTF-8, which is why é gives two escapes.
  const std::pair<const char*, const char*> cases[] = {
      {"a b&c", "q=a+b%26c"},
      {"cats & dogs+more", "q=cats+%26+dogs%2Bmore"},
      {"  lead", "q=++lead"},
      {"é", "q=%C3%A9"},
      {"A-z.0_9~/?=", "q=A-z.0_9~%2F%3F%3D"},
      {"tab\tnl\n", "q=tab%09nl%0A"},
  };
  for (const auto& [query, body] : cases) EXPECT_EQ(web::search_form_body(query), body) << query;
}

TEST(WebSearch, ResultText) {
  // A fragment may start inside a tag, so text up to the first > is dropped, and reading stops at
  // </a>. Entities are decoded once only: &amp;lt; gives &lt; and not <. Entities outside the
  // known few, or lacking their semicolon, stay as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"\" href=\"x\">Fish &amp;amp; Chips</a> rest", "Fish &amp; Chips"},
      {">a &amp;lt; b", "a &lt; b"},
      {">&lt;&gt;&quot;&#x27;&#39;&nbsp;x", "<>\"'' x"},
      {">&copy; &#40; &amp", "&copy; &#40; &amp"},
      {"no tag end here &amp; ok", "no tag end here & ok"},
      {"> <b>bold</b> and <i>it</i>  </a><b>after</b>", "bold and it"},
      {">a > b <unclosed", "a  b"},
      {">\u00a0 spaced \u2003", "spaced"},
      {"", ""},
  };
  for (const auto& [fragment, text] : cases) EXPECT_EQ(web::search_result_text(fragment), text) << fragment;
}

TEST(WebSearch, ParsesSavedResultsPage) {
  const auto hits = web::parse_search_results(fixture_page(), 8);
  struct Want {
    const char* title;
    const char* url;
    const char* snippet;
  };
  // Broken escapes such as %4 and %zz are kept as text while valid ones around them are decoded. A
  // result without a snippet or link still counts as a hit, with an empty string in that place.
  const Want want[] = {
      {"Fish &amp; Chips guide", "https://docs.example/a b", "How to fry fish & chips 'right' now."},
      {"a &lt; b", "https://docs.example/page", ""},
      {"Euro", "https://x.example/\u20ac%4", ""},
      {"Odd escapes", "%zz q", ""},
      {"Relative", "/relative", "Snippet   with markup &copy;"},
      {"Empty link", "", ""},
      {"Seven", "https://seven.example", ""},
      {"Eight", "https://eight.example", ""},
  };
  // This has to be an ASSERT, because the loop below indexes want by the position in hits.
  ASSERT_EQ(hits.size(), std::size(want));
  for (std::size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].title, want[i].title) << i;
    EXPECT_EQ(hits[i].url, want[i].url) << i;
    EXPECT_EQ(hits[i].snippet, want[i].snippet) << i;
  }
  EXPECT_EQ(web::parse_search_results(fixture_page(), 2).size(), 2u);
  // The page holds more than eight results, so the eight hits above come from the limit and not
  // from the end of the page.
  EXPECT_EQ(web::parse_search_results(fixture_page(), 100).back().title, "Nine");
  EXPECT_TRUE(web::parse_search_results("<html>no results here</html>", 8).empty());
  // A wrapped target whose bytes are not UTF-8 comes out with replacement characters.
  EXPECT_EQ(web::parse_search_results("result__a href=\"/l?uddg=%FFok\">T</a>", 8).at(0).url, "\uFFFDok");
}

TEST(WebSearch, PostsQueryToResultsPage) {
  TempDir site;
  // The server maps the folder to /html/, the address used below.
  site.write("html/index.html", fixture_page());
  site.write("empty/index.html", "<html><body>nothing matched</body></html>");
  WebServer server(site.path());
  ASSERT_TRUE(server.ok());

  {
    ScopedEnv env("ORVEK_SEARCH_URL", server.url("/html/").c_str());
    EXPECT_EQ(web::search_page_url(), server.url("/html/"));
    auto hits = web::web_search_tool("cats & dogs+more", 8);
    ASSERT_TRUE(hits.ok()) << hits.error();
    EXPECT_EQ(hits->size(), 8u);
    // The server wrote this file on receiving the request, so it shows what curl really sent,
    // beyond what the encoder returned.
    EXPECT_EQ(site.read("posted-body.txt"), "q=cats+%26+dogs%2Bmore");
    EXPECT_EQ(site.read("posted-agent.txt"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Orvek Ziru/1.0");
  }
  {
    // An error status is no failure: the page is parsed like any other.
    ScopedEnv env("ORVEK_SEARCH_URL", server.url("/status/503").c_str());
    auto hits = web::web_search_tool("x", 8);
    ASSERT_TRUE(hits.ok()) << hits.error();
    EXPECT_TRUE(hits->empty());
  }
}

TEST(WebSearch, Failures) {
  TempDir site;
  WebServer server(site.path());
  ASSERT_TRUE(server.ok());
  {
    ScopedEnv env("ORVEK_SEARCH_URL", server.url("/html/").c_str());
    // The ideographic space U+3000 counts as blank too, not just ASCII whitespace.
    auto blank = web::web_search_tool(" \t\u3000 ", 8);
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error(), "empty query");
    EXPECT_FALSE(stdfs::exists(site / "posted-body.txt"));  // nothing was sent
  }
  {
    // With nothing listening on port 1, curl ends with its code 7, failed to connect.
    ScopedEnv env("ORVEK_SEARCH_URL", "http://127.0.0.1:1/html/");
    auto refused = web::web_search_tool("x", 8);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("search request failed: curl: (7)")) << refused.error();
  }
  {
    // curl can read file addresses itself, so the scheme has to be checked before it is run.
    ScopedEnv env("ORVEK_SEARCH_URL", "file:///etc/passwd");
    auto refused = web::web_search_tool("x", 8);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "the search page address is not an http(s) URL: file:///etc/passwd");
  }
  {
    // A blank setting is treated like an unset one and falls back to the default address.
    ScopedEnv env("ORVEK_SEARCH_URL", "  ");
    EXPECT_EQ(web::search_page_url(), web::kDefaultSearchUrl);
  }
  {
    // PATH names an empty folder, so curl cannot be found. The address is a working one, which
    // leaves the missing program as the only cause of failure.
    TempDir empty;
    ScopedEnv path("PATH", empty.path().c_str());
    ScopedEnv env("ORVEK_SEARCH_URL", server.url("/html/").c_str());
    auto missing = web::web_search_tool("x", 8);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().starts_with("could not run curl: ")) << missing.error();
  }
}
