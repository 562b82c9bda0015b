#include "host/browser.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "host/page_checks.hpp"
#include "support/web_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using orvek::test::WebServer;
using orvek::test::ScopedEnv;
using orvek::test::TempDir;
namespace host = orvek::host;
namespace stdfs = std::filesystem;

namespace {

// Matches on this process's id, so folders of other test processes running at the same time are
// not counted. The closing dash matters: with pid 42 the prefix ends in "42-", which a folder of
// pid 421 does not match.
int count_profiles() {
  int n = 0;
  const std::string prefix = "orvek-headless-" + std::to_string(::getpid()) + "-";
  for (const auto& e : stdfs::directory_iterator(stdfs::temp_directory_path())) {
    if (e.path().filename().string().starts_with(prefix)) ++n;
  }
  return n;
}

}  // namespace

TEST(FindBrowser, OverrideComesFirstAndBlankIsIgnored) {
  TempDir dir;
  const auto fake = dir.write("my-browser", "");
  {
    ScopedEnv env("ORVEK_BROWSER", fake.c_str());
    EXPECT_EQ(host::browser_candidates().front(), fake);
    EXPECT_EQ(host::find_browser(), fake);
  }
  {
    // Three spaces count as unset, so the list begins with the first built-in path.
    ScopedEnv env("ORVEK_BROWSER", "   ");
    EXPECT_EQ(host::browser_candidates().front(), "/usr/bin/chromium");
  }
}

TEST(RenderPage, RefusesNonWebUrlsAndMissingBrowser) {
  // The second entry would read as a switch if it reached the browser's command line. All four get
  // the same error, whether or not a browser is installed.
  for (const char* url : {"file:///etc/passwd", "--user-data-dir=/tmp/x", "chrome://settings", "ftp://a/b"}) {
    auto r = host::render_page_text(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error(), "only http(s) URLs can be rendered");
  }
  TempDir dir;
  // Only when no system browser is installed can the missing case be seen.
  ScopedEnv env("ORVEK_BROWSER", (dir / "none").c_str());
  if (!host::find_browser()) {
    auto r = host::render_page_text("http://127.0.0.1:9/");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no Chrome/Edge found for rendering");
  }
}

TEST(RenderPage, FakeBrowserGetsUrlAfterSwitchesAndFailureText) {
  TempDir dir;
  // Records its arguments; prints nothing and fails when asked to.
  const auto script = dir.write("browser.sh",
                                "#!/bin/sh\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/argv.txt\"\n"
                                "case \"$*\" in *fail*) echo '  boom  ' >&2; exit 3;; esac\n"
                                "echo '<html>dom</html>'; exit 1\n");
  stdfs::permissions(script, stdfs::perms::owner_all);
  ScopedEnv env("ORVEK_BROWSER", script.c_str());

  // The characters &, $( ) and ; would be split or expanded by a shell. The recorded argv below
  // must end with the URL unchanged on one line.
  auto ok = host::render_page_text("http://example.invalid/a?x=1&y=$(id);z");
  ASSERT_TRUE(ok.ok()) << ok.error();  // exit code 1 but a printed DOM counts
  EXPECT_EQ(ok.value(), "<html>dom</html>\n");
  const std::string argv = dir.read("argv.txt");
  EXPECT_TRUE(argv.starts_with("--headless=new\n")) << argv;
  EXPECT_NE(argv.find("\n--dump-dom\n"), std::string::npos) << argv;
  EXPECT_TRUE(argv.ends_with("--\nhttp://example.invalid/a?x=1&y=$(id);z\n")) << argv;

  // "fail" in the URL selects the script's failing branch: nothing on stdout, exit code 3. The
  // padded "  boom  " from stderr comes back trimmed in the error.
  auto failed = host::render_page_text("https://example.invalid/fail");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "headless render failed: boom");
  EXPECT_EQ(count_profiles(), 0);
}

// Every run of the browser shares one command line; only what it makes
// differs, and the page always comes last, after "--".
TEST(HeadlessArgs, OneCommandLineForEveryOutput) {
  using Output = host::HeadlessJob::Output;
  // The whole vectors are compared, so the order of switches matters as much as their presence.
  const std::vector<std::string> shared = {"--headless=new",
                                           "--disable-gpu",
                                           "--no-first-run",
                                           "--no-default-browser-check",
                                           "--disable-extensions",
                                           "--disable-background-networking",
                                           "--disable-component-update",
                                           "--disable-sync",
                                           "--disable-default-apps",
                                           "--disable-domain-reliability",
                                           "--no-pings"};
  struct Case {
    Output output;
    std::vector<std::string> own;
  };
  const Case cases[] = {
      {Output::Document, {"--dump-dom"}},
      {Output::Pdf, {"--no-pdf-header-footer", "--run-all-compositor-stages-before-draw", "--print-to-pdf=/w/out"}},
      {Output::Screenshot,
       {"--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=640,360", "--screenshot=/w/out"}},
  };
  for (const Case& c : cases) {
    // File and size are set for every output, yet only the outputs that need them may show them:
    // the Document case expects neither /w/out nor 640,360.
    host::HeadlessJob job;
    job.output = c.output;
    job.url = "file:///w/-page.html";
    job.file = "/w/out";
    job.width = 640;
    job.height = 360;
    job.settle = std::chrono::milliseconds(1200);
    std::vector<std::string> expected = shared;
    expected.push_back("--virtual-time-budget=1200");
    expected.push_back("--user-data-dir=/w/profile");
    expected.insert(expected.end(), c.own.begin(), c.own.end());
    // Chromium refuses to start as root with its sandbox on, so the expected list depends on who
    // runs the test.
    if (::geteuid() == 0) expected.push_back("--no-sandbox");
    expected.push_back("--");
    expected.push_back("file:///w/-page.html");
    EXPECT_EQ(host::headless_args(job, "/w/profile"), expected) << static_cast<int>(c.output);
  }
}

class RealBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!host::find_browser()) GTEST_SKIP() << "no browser installed (scripts/setup installs chromium)";
    // The div says "waiting" until the timer fires after 200 ms, so a DOM taken right at load
    // would still hold the old text there.
    dir_.write("page.html",
               "<html><body><div id=out>waiting</div><script>"
               "setTimeout(function(){document.getElementById('out').textContent='Render time: 12 ms, "
               "status Ready';}, 200);"
               "</script></body></html>");
    server_ = std::make_unique<WebServer>(dir_.path());
    if (!server_->ok()) GTEST_SKIP() << "python3 test server did not start";
  }
  // Declared before server_ and so destroyed after it: the folder outlasts the server that was
  // given its path.
  TempDir dir_;
  std::unique_ptr<WebServer> server_;
};

TEST_F(RealBrowser, ScriptSetTextAppearsInTheDom) {
  auto page = host::render_page_text(server_->url("/page.html"));
  ASSERT_TRUE(page.ok()) << page.error();
  // An empty result means no text was missing. Case is ignored: "status ready" matches "status
  // Ready", and "render time" finds the 12 in "Render time: 12 ms".
  EXPECT_TRUE(host::missing_expected_texts(page.value(), {"status ready"}).empty()) << page.value();
  EXPECT_EQ(host::find_number_near(page.value(), "render time"), 12);
  EXPECT_EQ(count_profiles(), 0);
}

TEST_F(RealBrowser, PageThatNeverSettlesIsStoppedAtTheLimit) {
  host::RenderOptions options;
  // The limit reappears in the error text as "4 seconds", so the two must change together.
  options.timeout = std::chrono::seconds(4);
  auto page = host::render_page_text(server_->url("/hang"), options);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error(), "headless render failed: the page did not finish loading within 4 seconds");
  EXPECT_EQ(count_profiles(), 0);
}
