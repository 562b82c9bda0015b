// The PDF writer: the printed page's HTML, a real print through headless
// Chromium checked with Poppler, and the browser's failures through stand-in
// browsers, each leaving no work folder behind and an old file untouched.
#include "documents/pdf_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fs.hpp"
#include "host/browser.hpp"
#include "support/run_tool.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::documents;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// A stand-in browser: a shell script run with the real browser's arguments.
std::filesystem::path fake_browser(const test::TempDir& dir, const std::string& body) {
  const auto path = dir.write("fake-browser", "#!/bin/sh\n"
                                              "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; esac; done\n" +
                                                  body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Lists what remains under a folder, one path per line, so that a failed emptiness check shows
// which files were left.
std::string left_in(const std::filesystem::path& dir) {
  std::string out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) out += entry.path().string() + "\n";
  return out;
}

}  // namespace

TEST(PdfPage, TitleAndBody) {
  // The title is trimmed and then escaped for both places it appears in, the title element and the
  // heading above the body. The Markdown's own "# Results" stays a separate heading.
  const std::string page = build_pdf_html(" Q3 <plan> & notes ", "# Results\nA **b**");
  EXPECT_THAT(page, StartsWith("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Q3 &lt;plan&gt; &amp; notes</title>\n<style>\n"
                               "  @page { size: A4; margin: 20mm 18mm; }\n"));
  EXPECT_THAT(page, HasSubstr("  code { font-family: \"DejaVu Sans Mono\", Menlo, Consolas, monospace; font-size: 9.5pt;\n"
                              "          background: #f2f3f5;"));
  EXPECT_THAT(page, HasSubstr("</style></head>\n<body>\n<h1 class=\"doc-title\">Q3 &lt;plan&gt; &amp; notes</h1>\n"
                              "<h1>Results</h1>\n<p>A <strong>b</strong></p>\n\n</body></html>"));
  // A title of blanks trims to nothing: the title element stays, empty, but no heading is printed.
  const std::string untitled = build_pdf_html("   ", "text");
  EXPECT_THAT(untitled, HasSubstr("<title></title>"));
  EXPECT_THAT(untitled, HasSubstr("<body>\n<p>text</p>\n\n</body></html>"));
  // The closing quote and bracket are part of the search, so it matches the heading's tag and not
  // a bare mention of the class name elsewhere in the page.
  EXPECT_EQ(untitled.find("doc-title\">"), std::string::npos);
}

TEST(PdfWriter, PrintsAnA4PdfWithTheText) {
  if (!host::find_browser()) GTEST_SKIP() << "no Chromium-family browser";
  if (!platform::program_exists("pdfinfo")) GTEST_SKIP() << "Poppler missing";
  test::TempDir dir;
  test::TempDir tmp;
  // Temporary files are steered into an empty folder of this test's own, so anything the writer
  // leaves behind can be seen at the end.
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  const auto path = dir / "new folder/report.pdf";
  const Status written = write_pdf(path, "Q3 <plan> & notes",
                                   "## Findings\n\nRevenue grew **12%** in the north.\n\n- First point\n- Second point\n\n"
                                   "| Region | Sales |\n|---|---|\n| North | 42 |\n\n```\nlet x = a<b;\n```\n");
  ASSERT_TRUE(written.ok()) << written.error();
  const std::string info = test::run_reference("pdfinfo", {path.string()}, "").value_or("");
  EXPECT_THAT(info, HasSubstr("(A4)"));
  const std::string text = test::run_reference("pdftotext", {"-layout", path.string(), "-"}, "").value_or("");
  // These are the characters a reader sees: the bold marks are gone, and "<plan>" and "a<b" are
  // back to plain signs after being escaped in the HTML.
  for (const char* expected : {"Q3 <plan> & notes", "Findings", "Revenue grew 12% in the north.", "Second point",
                               "North", "let x = a<b;"}) {
    EXPECT_THAT(text, HasSubstr(expected));
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << left_in(tmp.path());
}

TEST(PdfWriter, Failures) {
  test::TempDir dir;
  test::TempDir tmp;
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  const auto target = dir.write("old.pdf", "the previous report");
  // Run after the failures below, since a failed print must not touch the file already at the
  // target.
  auto keeps_old = [&] { EXPECT_EQ(dir.read("old.pdf"), "the previous report"); };

  // Nothing to print: no browser is even looked for.
  {
    // In the script "$0" is its own path, so a single run would leave fake-browser.ran in the
    // folder.
    test::ScopedEnv browser("ORVEK_BROWSER", fake_browser(dir, "touch \"$0.ran\"\n").string());
    EXPECT_EQ(write_pdf(target, "Title", " \n\n ").error(), "there is nothing to put in a PDF");
    EXPECT_FALSE(std::filesystem::exists(dir / "fake-browser.ran"));
  }
  struct Case {
    const char* script;
    std::string error;
  };
  // The rows are no file at all, a very small file, a larger file of random bytes, and a browser
  // that never finishes in time. Size alone therefore does not make a file acceptable. What the
  // browser wrote to its error stream ends the message, trimmed, so "  no luck  " becomes "no
  // luck". With exec, the sleep takes the shell's place, so no child process outlives it when it
  // is stopped.
  const Case cases[] = {
      {"echo '  no luck  ' >&2\n", "the browser did not produce a PDF: no luck"},
      {"head -c 100 /dev/zero > \"$out\"\necho tiny >&2\n", "the browser produced an unusable PDF: tiny"},
      {"head -c 4096 /dev/urandom > \"$out\"\necho noise >&2\n", "the browser produced an unusable PDF: noise"},
      {"exec sleep 60\n", "the browser did not finish the PDF within 1 seconds"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv browser("ORVEK_BROWSER", fake_browser(dir, c.script).string());
    // The limit is short for the sake of the sleeping row; the other scripts have to end well
    // within it.
    const Status result = write_pdf(target, "", "text", PdfOptions{.timeout = std::chrono::seconds(1)});
    ASSERT_FALSE(result.ok()) << c.script;
    EXPECT_EQ(result.error(), c.error);
    keeps_old();
  }
  {
    test::ScopedEnv browser("ORVEK_BROWSER", fake_browser(dir, "exec sleep 60\n").string());
    // The flag is set before the call, so the writer must notice it without waiting for the
    // sleeping browser or for a timeout.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(write_pdf(target, "", "text", PdfOptions{.cancel = &cancel}).error(), "cancelled");
    keeps_old();
  }
  // One check at the end covers every failure above, the timeout and the cancelled run included.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << left_in(tmp.path());
}
