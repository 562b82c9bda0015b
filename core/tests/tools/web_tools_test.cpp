/*
 * Exercises the web tools against a local server: fetching, searching, checking a page in a
 * headless browser and probing whether an address answers. Site writes its pages into a temporary
 * directory that WebServer serves, while routes such as /hang, /status/404 and /redirect provoke
 * the slow, failing and redirected cases. http_get and check_page record what they read in the
 * project's notebook, so tests load it to count reads or store findings that a later answer must
 * quote. Environment variables select the search address, the browser and the folder where curl is
 * looked up, each set for one scope.
 */
#include "tools/web_tools.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "web/research.hpp"
#include "host/browser.hpp"
#include "support/temp_dir.hpp"
#include "support/web_server.hpp"
#include "support/scoped_env.hpp"

namespace tools = orvek::tools;
namespace web = orvek::web;
using orvek::JsonValue;
using orvek::test::ScopedEnv;
using orvek::test::TempDir;
using orvek::test::WebServer;
namespace stdfs = std::filesystem;

namespace {

JsonValue args(const char* text) { return JsonValue::parse(text); }
JsonValue url_arg(const std::string& url) { return JsonValue{{"url", url}}; }

// A site with the pages the checks below look at.
struct Site {
  TempDir dir;
  // Declared after dir because its initializer reads dir.path(); members are built in declaration
  // order and destroyed in reverse.
  WebServer server{dir.path()};
  Site() {
    dir.write("page.html", "<html><body><h1>Hi &amp; bye</h1></body></html>");
    dir.write("welcome.html",
              "<html><body><h1>welcome</h1><p>FPS 24</p><p>Hello <b>World</b></p></body></html>");
    // The source holds only the pieces of the sum; the text `Score: 42` appears once the script
    // has run.
    dir.write("scripted.html",
              "<html><body><div id=\"o\"></div><script>"
              "document.getElementById('o').textContent = 'Score: ' + (40 + 2);</script></body></html>");
    // The text changes every 10 ms without end, so the page never becomes idle.
    dir.write("ticking.html",
              "<html><body><p>ticking</p><p id=\"n\">0</p><script>let n = 0;"
              "setInterval(() => { document.getElementById('n').textContent = ++n; }, 10);"
              "</script></body></html>");
  }
};

}  // namespace

TEST(HtmlToPlainText, Cases) {
  // A tag is removed without leaving a space, so `a<b>c` becomes `ac`, while existing white space,
  // including Unicode spaces, collapses to one blank and is trimmed at the ends. Entities stay as
  // written, and an unclosed tag swallows the rest.
  const std::pair<const char*, const char*> cases[] = {
      {"<p>a</p>\n\n<p>b</p>", "a b"},
      {"a <b> c", "a c"},
      {"a<b>c", "ac"},
      {"  \t x \r\n\v\f y  ", "x y"},
      {"x\u00a0\u2003\u3000y", "x y"},
      {"&amp; &lt;", "&amp; &lt;"},
      {"<script>var a = 1 > 0;</script>", "var a = 1 0;"},  // a stray ">" does not end a run
      {"1 > 0", "1 0"},
      {"kept <unclosed tag and the rest", "kept"},
      {"caf\u00e9 <i>\u00fcber</i>", "caf\u00e9 \u00fcber"},
      {"<br/>", ""},
      {"", ""},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(tools::html_to_plain_text(html), text) << html;
}

TEST(MeasureTargets, KeepsWellFormedItems) {
  const auto targets = tools::measure_targets(args(R"([
      {"label": "FPS", "min": 30},
      {"label": " Score ", "min": 1.5, "max": -2},
      {"label": "Big", "max": 18446744073709551615},
      {"label": "Loose", "min": "30", "max": null},
      {"label": "   "},
      {"label": 5, "min": 1},
      {"min": 1},
      "FPS",
      [1, 2]
  ])"));
  // Four of the nine items survive. An item needs to be an object whose label is a string that is
  // not blank.
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_EQ(targets[0].label, "FPS");
  EXPECT_EQ(targets[0].min, 30.0);
  EXPECT_FALSE(targets[0].max);
  EXPECT_EQ(targets[1].label, " Score ");  // used as sent
  EXPECT_EQ(targets[1].min, 1.5);
  // A maximum below the minimum is kept as sent; the two bounds are not compared here.
  EXPECT_EQ(targets[1].max, -2.0);
  // The integer is too large for a double to hold exactly, but the literal here rounds the same
  // way, so the comparison is exact.
  EXPECT_EQ(targets[2].max, 18446744073709551615.0);
  // A bound of the wrong type is dropped while its item stays, leaving a target without limits.
  EXPECT_FALSE(targets[3].min || targets[3].max);
  for (const char* other : {R"({"label":"FPS"})", "null", "\"FPS\"", "7"}) {
    EXPECT_TRUE(tools::measure_targets(args(other)).empty()) << other;
  }
}

TEST(HttpGet, FetchesOverLoopback) {
  Site site;
  ASSERT_TRUE(site.server.ok());
  TempDir project;
  // Markup is kept as fetched.
  EXPECT_EQ(tools::http_get(project.path(), url_arg(site.server.url("/page.html"))),
            "<html><body><h1>Hi &amp; bye</h1></body></html>");
  // Redirects are followed.
  EXPECT_EQ(tools::http_get_text(site.server.url("/redirect?to=/page.html")),
            "<html><body><h1>Hi &amp; bye</h1></body></html>");
  // An error status still answers its page.
  EXPECT_NE(tools::http_get_text(site.server.url("/status/404")).find("status 404 page"), std::string::npos);

  tools::WebToolOptions quick;
  // /hang never answers, so the one-second limit decides how long this takes. Exit code 28 is
  // curl's timeout.
  quick.fetch_limit_secs = 1;
  const std::string slow = tools::http_get_text(site.server.url("/hang"), quick);
  EXPECT_TRUE(slow.starts_with("error: curl: (28)")) << slow;
  // Nothing is expected to listen on port 1, and curl reports a failed connection as code 7.
  const std::string down = tools::http_get_text("http://127.0.0.1:1/");
  EXPECT_TRUE(down.starts_with("error: curl: (7)")) << down;

  // Only lower-case http(s) schemes are fetched; refused URLs are still recorded.
  for (const char* url : {"ftp://127.0.0.1/x", "HTTP://127.0.0.1/", "file:///etc/passwd", "-K/etc/passwd"}) {
    // The prefix test is case-sensitive. It also stops text starting with a dash, which curl would
    // read as an option.
    EXPECT_EQ(tools::http_get(project.path(), url_arg(url)), "error: only http(s) URLs are allowed") << url;
  }
  EXPECT_EQ(tools::http_get(project.path(), args("{}")), "error: only http(s) URLs are allowed");
  const auto nb = web::load_notebook(project.path());
  // The five are page.html and the four refused addresses. The call without a url adds no entry,
  // and http_get_text is given no project to record in.
  ASSERT_EQ(nb.sources.size(), 5u);
  EXPECT_EQ(nb.sources[1].url, "ftp://127.0.0.1/x");

  // A redirect to anything but http(s) is not followed.
  const std::string file = tools::http_get_text(site.server.url("/redirect?to=file:///etc/hostname"));
  // Code 1 is curl's unsupported protocol, so the limit on schemes also holds for the address a
  // redirect points to.
  EXPECT_TRUE(file.starts_with("error: curl: (1)")) << file;

  // Without curl on the search path.
  TempDir empty;
  // Must stay last in the test, because every fetch after it would fail to find curl.
  ScopedEnv path("PATH", empty.path().c_str());
  const std::string no_curl = tools::http_get_text(site.server.url("/page.html"));
  EXPECT_TRUE(no_curl.starts_with("error: curl failed: ")) << no_curl;
}

TEST(HttpGet, RemindsOfEarlierFindings) {
  Site site;
  ASSERT_TRUE(site.server.ok());
  TempDir project;
  const std::string url = site.server.url("/page.html");
  const std::string body = "<html><body><h1>Hi &amp; bye</h1></body></html>";
  EXPECT_EQ(tools::http_get(project.path(), url_arg(url)), body);

  auto nb = web::load_notebook(project.path());
  // Stored with a trailing slash that the fetched address lacks, so the reminder appears only if
  // the two are matched regardless of it.
  nb.findings.push_back({"f1", "", "It greets", url + "/", std::nullopt, "t"});
  ASSERT_TRUE(web::save_notebook(project.path(), nb).ok());
  const std::string again = tools::http_get(project.path(), url_arg(url));
  // The first fetch created the source entry with one read, and saving the loaded notebook kept
  // it, so this fetch is the second.
  EXPECT_TRUE(again.starts_with("(You have read this page 2 times. You already noted from it:\n  [f1] It greets\n"))
      << again;
  // The reminder goes in front and the body follows unchanged after a blank line.
  EXPECT_TRUE(again.ends_with("anything new.)\n\n" + body)) << again;
}

TEST(WebSearchTool, ResultBlocks) {
  TempDir site_dir;
  site_dir.write("html/index.html",
                 "<a class=\"result__a\" href=\"//s/l/?uddg=https%3A%2F%2Fone.example&amp;rut=1\">One</a>"
                 "<a class=\"result__snippet\">First <b>hit</b></a>"
                 "<a class=\"result__a\" href=\"https://two.example\">Two</a>");
  site_dir.write("none/index.html", "<html>nothing</html>");
  WebServer server(site_dir.path());
  ASSERT_TRUE(server.ok());
  {
    ScopedEnv env("ORVEK_SEARCH_URL", server.url("/html/").c_str());
    // The second result has no snippet, so its block has no indented line.
    EXPECT_EQ(tools::web_search(args(R"({"query":"q"})")),
              "One\nhttps://one.example\n  First hit\n\nTwo\nhttps://two.example\n\n");
    // A query that is not a string is treated like an empty one.
    EXPECT_EQ(tools::web_search(args(R"({"query":7})")), "error: empty query");
  }
  {
    ScopedEnv env("ORVEK_SEARCH_URL", server.url("/none/").c_str());
    EXPECT_EQ(tools::web_search(args(R"({"query":"q"})")),
              "No results found. Try a different query, or http_get a docs URL directly.");
  }
  {
    ScopedEnv env("ORVEK_SEARCH_URL", "http://127.0.0.1:1/html/");
    EXPECT_TRUE(tools::web_search(args(R"({"query":"q"})")).starts_with("error: search request failed: curl: (7)"));
  }
}

TEST(CheckPage, RendersInChromium) {
  if (!orvek::host::find_browser()) GTEST_SKIP() << "no headless browser installed";
  Site site;
  ASSERT_TRUE(site.server.ok());
  TempDir project;
  const std::string welcome = site.server.url("/welcome.html");
  const std::string mode = "(rendered (headless browser))";

  // One expected text, matched without regard to ASCII case.
  const std::string pass = tools::check_page(project.path(), JsonValue{{"url", welcome}, {"expect", "Welcome"}});
  EXPECT_TRUE(pass.starts_with("\u2705 PASS \u2014 " + welcome + " " + mode +
                               ": 1 content check(s) and 0 measurement(s) all good.\n"))
      << pass;
  // The tail is plain text, where removed tags leave no space, so the heading and paragraphs run
  // together.
  EXPECT_TRUE(pass.ends_with("\nwelcomeFPS 24Hello World")) << pass;

  // Texts are looked for in the markup; numbers in the plain text.
  const std::string fail = tools::check_page(
      project.path(), JsonValue{{"url", welcome},
                                {"expect", {"Hello World", "FPS", 5}},
                                {"measure", {{{"label", "FPS"}, {"min", 30}}, {{"label", "Frames"}}}}});
  // `Hello World` is missing because the markup has a `<b>` between the words. `FPS` is found and
  // the number 5 in the list is ignored. The measured 24 is below 30, and Frames fails without any
  // bounds because a label must at least be present.
  EXPECT_TRUE(fail.starts_with("\u274c FAIL \u2014 " + welcome + " " + mode +
                               ": missing \"Hello World\"; FPS is 24 (needs at least 30); Frames not found on the "
                               "page.\n"))
      << fail;

  // Scripts have run: the number only exists in the rendered page.
  const std::string scripted = tools::check_page(
      project.path(), JsonValue{{"url", site.server.url("/scripted.html")},
                                {"measure", {{{"label", "Score"}, {"min", 40}, {"max", 42}}}}});
  // The score is 40 + 2 = 42, equal to the maximum, so the upper bound is inclusive.
  EXPECT_TRUE(scripted.starts_with("\u2705 PASS")) << scripted;

  // Neither expectations nor targets: a load report.
  const std::string loaded = tools::check_page(project.path(), url_arg(welcome));
  EXPECT_TRUE(loaded.starts_with("Loaded " + welcome + " \u2014 rendered (headless browser), ")) << loaded;

  // Each check counts as a read of the page.
  EXPECT_EQ(web::load_notebook(project.path()).sources.at(0).reads, 3u);
}

TEST(CheckPage, PagesThatNeverSettleOrNeverLoad) {
  if (!orvek::host::find_browser()) GTEST_SKIP() << "no headless browser installed";
  Site site;
  ASSERT_TRUE(site.server.ok());
  TempDir project;

  // Timers that never stop: the render ends on the browser's time budget.
  const std::string ticking = tools::check_page(
      project.path(), JsonValue{{"url", site.server.url("/ticking.html")}, {"expect", "ticking"}});
  EXPECT_TRUE(ticking.starts_with("\u2705 PASS")) << ticking;

  // A server that never answers: the render gives up, so does the raw fetch.
  tools::WebToolOptions quick;
  // The two limits apply one after the other: up to four seconds for the render, then one for the
  // fallback fetch, whose curl error ends up in the answer.
  quick.render_timeout = std::chrono::seconds(4);
  quick.fetch_limit_secs = 1;
  const std::string hang = site.server.url("/hang");
  const std::string hung = tools::check_page(project.path(), url_arg(hang), quick);
  EXPECT_TRUE(hung.starts_with("Could not load " + hang + ": error: curl: (28)")) << hung;

  // Nothing listening: the browser prints no page, which is no success.
  const std::string down = tools::check_page(project.path(), url_arg("http://127.0.0.1:1/"));
  EXPECT_TRUE(down.starts_with("Could not load http://127.0.0.1:1/: error: curl: (7)")) << down;

  // An address of blanks counts as missing, while one with a refused scheme is reported as a
  // failed load.
  EXPECT_EQ(tools::check_page(project.path(), args(R"({"url":"  "})")), "error: url is required");
  EXPECT_EQ(tools::check_page(project.path(), url_arg("ftp://x/")),
            "Could not load ftp://x/: error: only http(s) URLs are allowed");
}

TEST(CheckPage, FallsBackToRawBodyWhenRenderingFails) {
  Site site;
  ASSERT_TRUE(site.server.ok());
  TempDir project;
  // Starts but prints no page and exits with 1, which is how a failing browser looks to the tool.
  const auto browser = project.write("broken-browser.sh", "#!/bin/sh\necho cannot start >&2\nexit 1\n");
  // The script needs the execute permission, or it could not be started at all.
  stdfs::permissions(browser, stdfs::perms::owner_all);
  // Names the browser to use, so this test needs no installed one and has no skip.
  ScopedEnv env("ORVEK_BROWSER", browser.c_str());

  const std::string url = site.server.url("/scripted.html");
  // The raw body lacks what the script would have written.
  const std::string raw = tools::check_page(
      project.path(), JsonValue{{"url", url}, {"expect", "textContent"}, {"measure", {{{"label", "Score"}}}}});
  // `textContent` occurs in the script's source, so that check passes on the raw markup and only
  // the measurement fails.
  EXPECT_TRUE(raw.starts_with("\u274c FAIL \u2014 " + url +
                              " (raw HTML (no browser installed)): Score not found on the page.\n"))
      << raw;

  // The source note comes before the verdict, and the plain text's tail is capped.
  std::string big = "<html><body><p>start</p>";
  // The plain text comes to about 2300 bytes, well over the 800 that are kept.
  for (int i = 0; i < 300; ++i) big += "<p>line " + std::to_string(i) + "</p>";
  big += "<p>the end</p></body></html>";
  site.dir.write("big.html", big);
  const std::string big_url = site.server.url("/big.html");
  auto nb = web::load_notebook(project.path());
  nb.findings.push_back({"f1", "", "Big page", big_url, std::nullopt, "t"});
  // Stored with one read, so the check below becomes the second and triggers the reminder.
  nb.sources.push_back({big_url, "", "t", "t", 1});
  ASSERT_TRUE(web::save_notebook(project.path(), nb).ok());
  const std::string answer = tools::check_page(project.path(), url_arg(big_url));
  // The byte count is that of the fetched markup, not of the shortened text.
  const std::string verdict = "Loaded " + big_url + " \u2014 raw HTML (no browser installed), " +
                              std::to_string(big.size()) + " bytes.\n\u2026\n";
  const auto at = answer.find(verdict);
  ASSERT_NE(at, std::string::npos) << answer;
  EXPECT_TRUE(answer.starts_with("(You have read this page 2 times.")) << answer;
  // What follows the verdict is the kept tail. The page is plain ASCII, so the cut never has to
  // move and exactly 800 bytes remain.
  EXPECT_EQ(answer.size() - (at + verdict.size()), 800u);
  EXPECT_TRUE(answer.ends_with("line 299the end")) << answer;
}

TEST(HttpCheckAndOpenUrl, Answers) {
  Site site;
  ASSERT_TRUE(site.server.ok());
  // A server that answers is given time to (a busy machine can be slow);
  // nothing listening is given up on after the short limit.
  tools::WebToolOptions patient;
  // An upper limit, not a delay: the call returns as soon as the server answers.
  patient.http_check_limit_secs = 60;
  tools::WebToolOptions quick;
  quick.http_check_limit_secs = 1;
  const std::string up = site.server.url("/page.html");
  EXPECT_EQ(tools::http_check(url_arg(up), patient), up + " responded with HTTP 200");
  const std::string missing = site.server.url("/status/404");
  // Any HTTP status counts as an answer, including an error, since the question is whether a
  // server is running.
  EXPECT_EQ(tools::http_check(url_arg(missing), patient), missing + " responded with HTTP 404");
  // The limit in force is quoted in the message, so 1s here comes from the option set above.
  EXPECT_EQ(tools::http_check(url_arg("http://127.0.0.1:1/"), quick),
            "http://127.0.0.1:1/ did not respond within 1s \u2014 is the server running? Check app_logs.");
  EXPECT_EQ(tools::http_check(url_arg("ftp://x/"), quick), "error: only http(s) URLs");

  // Only addresses that must be refused are passed, so running the test opens nothing.
  for (const char* url : {"ftp://x/", "javascript:alert(1)", ""}) {
    EXPECT_EQ(tools::open_url(url_arg(url)), "error: only http(s) or file URLs can be opened") << url;
  }
}
