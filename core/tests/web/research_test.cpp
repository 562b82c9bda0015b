/*
 * Pins down the research notebook, which keeps findings and the sources they came from in one JSON
 * file in the state folder. The tests go from the exact bytes and the reader's strictness, through
 * loading and saving, to matching URLs by a normalized key. The last test joins these parts: each
 * fetched page is loaded, counted and saved through the file, and a reread brings back the
 * findings whose source has the same key. Tests that use the disk each have a temporary project
 * folder.
 */
#include "web/research.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/fs.hpp"
#include "support/temp_dir.hpp"

namespace web = orvek::web;
using orvek::test::TempDir;
namespace stdfs = std::filesystem;

namespace {

// Topic stays empty and the quote is missing. The time is fixed so that two saves of the same
// finding can be compared byte for byte.
web::Finding finding(std::string id, std::string claim, std::string source) {
  return web::Finding{std::move(id), "", std::move(claim), std::move(source), std::nullopt, "2026-01-02 03:04:05Z"};
}

}  // namespace

TEST(NotebookFile, GoldenBytes) {
  EXPECT_EQ(web::write_notebook_json({}), "{\n  \"findings\": [],\n  \"sources\": []\n}");

  web::Notebook nb;
  // A missing quote leaves its member out of the JSON, while the empty quote of `f2` is written as
  // `""`. The two must stay distinct when the file is read back. Quotes, backslashes and tabs are
  // escaped, but the euro sign stays as raw UTF-8.
  nb.findings.push_back({"f1", "Pricing", "Costs \"10\" €\\mo", "https://a.example/p", std::nullopt,
                         "2026-01-02 03:04:05Z"});
  nb.findings.push_back({"f2", "", "Tab\there", "", std::string(""), "2026-01-02 03:04:06Z"});
  // 4294967295 is the largest unsigned 32-bit value, so the count must not pass through a signed
  // 32-bit type on its way out.
  nb.sources.push_back({"https://a.example/p", "", "2026-01-02 03:04:00Z", "2026-01-02 03:05:00Z", 4294967295u});
  const std::string expected =
      "{\n"
      "  \"findings\": [\n"
      "    {\n"
      "      \"id\": \"f1\",\n"
      "      \"topic\": \"Pricing\",\n"
      "      \"claim\": \"Costs \\\"10\\\" €\\\\mo\",\n"
      "      \"source\": \"https://a.example/p\",\n"
      "      \"noted\": \"2026-01-02 03:04:05Z\"\n"
      "    },\n"
      "    {\n"
      "      \"id\": \"f2\",\n"
      "      \"topic\": \"\",\n"
      "      \"claim\": \"Tab\\there\",\n"
      "      \"source\": \"\",\n"
      "      \"quote\": \"\",\n"
      "      \"noted\": \"2026-01-02 03:04:06Z\"\n"
      "    }\n"
      "  ],\n"
      "  \"sources\": [\n"
      "    {\n"
      "      \"url\": \"https://a.example/p\",\n"
      "      \"title\": \"\",\n"
      "      \"first_read\": \"2026-01-02 03:04:00Z\",\n"
      "      \"last_read\": \"2026-01-02 03:05:00Z\",\n"
      "      \"reads\": 4294967295\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(web::write_notebook_json(nb), expected);

  // Reading the file back and writing it again gives the same bytes.
  auto back = web::read_notebook_json(expected);
  // Stops the test here on a failure, since the lines below use the parsed value.
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(web::write_notebook_json(back.value()), expected);
  ASSERT_EQ(back->findings.size(), 2u);
  EXPECT_FALSE(back->findings[0].quote.has_value());
  EXPECT_EQ(back->findings[1].quote, std::optional<std::string>(""));
}

TEST(NotebookFile, ReaderRules) {
  // Both strings are placed inside an object, which adds one level: 126 brackets make 127 levels
  // and are still read, 127 make 128 and are refused. The limit holds even though the member `x`
  // is otherwise ignored.
  const std::string deep = std::string(126, '[') + std::string(126, ']');
  const std::string too_deep = std::string(127, '[') + std::string(127, ']');
  struct Case {
    std::string text;
    bool readable;
    std::size_t findings = 0, sources = 0;
  };
  // Unknown members are skipped, but a known one must have the right type and may appear only
  // once. `null` counts as missing for a quote and is refused for a topic. A read count has to be
  // an unsigned 32-bit integer, so -1, 2.0, "2" and 4294967296 all fail. In the positional form,
  // arrays hold the values in the order in which the writer puts the members.
  const Case cases[] = {
      {"{}", true},
      {" {\"findings\": []} \r\n\t", true},
      {"{\"sources\":[{\"url\":\"u\",\"first_read\":\"a\",\"last_read\":\"b\"}]}", true, 0, 1},
      {"{\"findings\":[{\"id\":\"f1\",\"claim\":\"c\",\"noted\":\"n\",\"quote\":null,\"extra\":[1,{\"x\":2}]}],"
       "\"other\":true}",
       true, 1, 0},
      {"[[[\"f1\",\"t\",\"c\",\"s\",null,\"n\"]],[[\"u\",\"t\",\"a\",\"b\",3]]]", true, 1, 1},  // positional form
      {"[[[\"f1\",\"t\",\"c\",\"s\"]]]", false},                                       // positional, no "noted"
      {"{\"x\":" + deep + "}", true},
      {"{\"x\":" + too_deep + "}", false},
      {"{\"findings\":[{\"id\":\"f1\",\"claim\":\"c\"}]}", false},                      // no "noted"
      {"{\"findings\":[{\"claim\":\"c\",\"noted\":\"n\"}]}", false},                    // no "id"
      {"{\"findings\":[{\"id\":\"f1\",\"claim\":\"c\",\"noted\":\"n\",\"topic\":null}]}", false},
      {"{\"findings\":[{\"id\":\"f1\",\"claim\":\"c\",\"noted\":\"n\",\"quote\":5}]}", false},
      {"{\"findings\":[\"f1\"]}", false},
      {"{\"findings\":{}}", false},
      {"{\"sources\":[{\"first_read\":\"a\",\"last_read\":\"b\"}]}", false},           // no "url"
      {"{\"sources\":[{\"url\":\"u\",\"first_read\":\"a\",\"last_read\":\"b\",\"reads\":-1}]}", false},
      {"{\"sources\":[{\"url\":\"u\",\"first_read\":\"a\",\"last_read\":\"b\",\"reads\":4294967296}]}", false},
      {"{\"sources\":[{\"url\":\"u\",\"first_read\":\"a\",\"last_read\":\"b\",\"reads\":2.0}]}", false},
      {"{\"sources\":[{\"url\":\"u\",\"first_read\":\"a\",\"last_read\":\"b\",\"reads\":\"2\"}]}", false},
      {"{\"findings\":[],\"findings\":[]}", false},                                     // repeated member
      {"{} x", false},
      {"\xEF\xBB\xBF{}", false},                                                        // byte-order mark
      {"{\"x\":\"\xFF\"}", false},                                                      // bad UTF-8
      {"\"text\"", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto nb = web::read_notebook_json(c.text);
    ASSERT_EQ(nb.ok(), c.readable) << c.text;
    // Refused texts have no notebook to count, and the default counts of 0 in their cases are not
    // looked at.
    if (!nb.ok()) continue;
    EXPECT_EQ(nb->findings.size(), c.findings) << c.text;
    EXPECT_EQ(nb->sources.size(), c.sources) << c.text;
  }

  // Only the required members are given. A source without a count gets 1 rather than 0, as being
  // listed means that it was read once.
  auto defaults = web::read_notebook_json(
      "{\"findings\":[{\"id\":\"f1\",\"claim\":\"c\",\"noted\":\"n\"}],"
      "\"sources\":[{\"url\":\"u\",\"first_read\":\"a\",\"last_read\":\"b\"}]}");
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults->findings[0].topic, "");
  EXPECT_EQ(defaults->findings[0].source, "");
  EXPECT_FALSE(defaults->findings[0].quote.has_value());
  EXPECT_EQ(defaults->sources[0].title, "");
  EXPECT_EQ(defaults->sources[0].reads, 1u);
}

TEST(NotebookFile, LoadAndSaveInStateFolder) {
  TempDir root;
  // Nothing there yet: empty, and the first save creates the folder.
  auto nb = web::load_notebook(root.path());
  EXPECT_TRUE(nb.findings.empty() && nb.sources.empty());
  nb.findings.push_back(finding("f1", "claim", "https://a"));
  ASSERT_TRUE(web::save_notebook(root.path(), nb).ok());
  // The path is derived from the project root alone, so loading and saving meet at the same file.
  EXPECT_EQ(web::notebook_path(root.path()), root / ".orvek-ziru/research.json");
  const std::string first = root.read(".orvek-ziru/research.json");
  EXPECT_EQ(web::load_notebook(root.path()).findings.size(), 1u);

  // Members the reader does not know are dropped by the next save.
  root.write(".orvek-ziru/research.json",
             "{\"findings\":[{\"id\":\"f1\",\"topic\":\"\",\"claim\":\"claim\",\"source\":\"https://a\","
             "\"noted\":\"2026-01-02 03:04:05Z\",\"mood\":\"x\"}],\"sources\":[],\"version\":2}");
  ASSERT_TRUE(web::save_notebook(root.path(), web::load_notebook(root.path())).ok());
  // Equal bytes are possible because the text written by hand holds the same values as `finding`
  // gives. Only `mood` and `version` differ, and both are gone.
  EXPECT_EQ(root.read(".orvek-ziru/research.json"), first);
}

TEST(NotebookFile, UnreadableFileIsMovedAsideNotWiped) {
  TempDir root;
  const std::string broken = "{\"findings\":[{\"id\":\"f1\",\"claim\":\"important\"}]}";  // no "noted"
  root.write(".orvek-ziru/research.json", broken);
  // Loading reports no error here: an unreadable file looks just like an empty notebook to the
  // caller. That is why the save below has to keep the old file, or the user's notes would be lost
  // without a word.
  EXPECT_TRUE(web::load_notebook(root.path()).findings.empty());

  web::Notebook nb;
  nb.findings.push_back(finding("f1", "new", ""));
  ASSERT_TRUE(web::save_notebook(root.path(), nb).ok());
  int aside = 0;
  // The name is matched by its start only, because the part after the hyphen is not fixed.
  for (const auto& e : stdfs::directory_iterator(root / ".orvek-ziru")) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("research.json.unreadable-")) {
      ++aside;
      EXPECT_EQ(orvek::fs::read_file(e.path()).value(), broken);
    }
  }
  EXPECT_EQ(aside, 1);
  EXPECT_EQ(web::load_notebook(root.path()).findings.at(0).claim, "new");
}

TEST(NotebookFile, SaveReportsFolderThatCannotBeMade) {
  TempDir root;
  // A plain file takes the name of the state folder, so the folder cannot be created. The save
  // must return an error and leave that file as it was.
  root.write(".orvek-ziru", "a file where the folder should be");
  EXPECT_FALSE(web::save_notebook(root.path(), {}).ok());
  EXPECT_EQ(root.read(".orvek-ziru"), "a file where the folder should be");
}

TEST(SourceUrls, KeyAndComparison) {
  const std::pair<const char*, const char*> keys[] = {
      {"https://Example.COM/Docs/", "example.com/docs"},
      {"  http://example.com/docs///  ", "example.com/docs"},
      {"https://https://x", "x"},
      {"https://http://x", "x"},
      {"http://https://x", "https://x"},  // "https://" only comes off before "http://"
      {"HTTPS://Example.com", "https://example.com"},
      {"ÄB", "äb"},
      {"  / ", ""},
      {"", ""},
  };
  for (const auto& [url, key] : keys) EXPECT_EQ(web::source_url_key(url), key) << url;
  EXPECT_TRUE(web::same_source_url("http://EXAMPLE.com/a", "https://example.com/a/"));
  EXPECT_FALSE(web::same_source_url("HTTP://example.com/a", "http://example.com/a"));
}

TEST(SourceUrls, RecordingReads) {
  web::Notebook nb;
  // The return value is the count after this read. The three spellings share the key
  // `example.com/page`, so they update one entry, which keeps the URL as first written.
  EXPECT_EQ(web::record_source_read(nb, "http://EXAMPLE.com/page", "", "t1"), 1u);
  EXPECT_EQ(web::record_source_read(nb, "https://example.com/page/", "Title", "t2"), 2u);
  EXPECT_EQ(web::record_source_read(nb, "  https://example.com/page  ", "Other", "t3"), 3u);
  ASSERT_EQ(nb.sources.size(), 1u);
  EXPECT_EQ(nb.sources[0].url, "http://EXAMPLE.com/page");
  EXPECT_EQ(nb.sources[0].title, "Title");  // set once, when it was empty
  EXPECT_EQ(nb.sources[0].first_read, "t1");
  EXPECT_EQ(nb.sources[0].last_read, "t3");

  // A new entry stores its URL and title without the outer blanks, but with the scheme.
  EXPECT_EQ(web::record_source_read(nb, "  https://other.example  ", "  T  ", "t4"), 1u);
  ASSERT_EQ(nb.sources.size(), 2u);
  EXPECT_EQ(nb.sources[1].url, "https://other.example");
  EXPECT_EQ(nb.sources[1].title, "T");

  // The count stays at its largest value; adding one would wrap it round to 0.
  nb.sources[1].reads = 4294967295u;
  EXPECT_EQ(web::record_source_read(nb, "https://other.example", "", "t5"), 4294967295u);
}

TEST(SourceUrls, FindingsForUrl) {
  web::Notebook nb;
  nb.findings = {finding("f1", "a", "https://x.example/p/"), finding("f2", "b", ""),
                 finding("f3", "c", "http://X.example/p"), finding("f4", "d", "https://y.example")};
  // Joins the ids in the order of the result, each followed by a blank. The pointers refer to
  // findings held by the notebook, which therefore must not change while the list is in use.
  auto ids = [](const std::vector<const web::Finding*>& list) {
    std::string out;
    for (const auto* f : list) out += f->id + " ";
    return out;
  };
  EXPECT_EQ(ids(web::findings_for_url(nb, "x.example/p")), "f1 f3 ");
  // `  /` has an empty key, the same as the missing source of `f2`, so it finds the findings
  // without a source.
  EXPECT_EQ(ids(web::findings_for_url(nb, "  /")), "f2 ");
  EXPECT_EQ(ids(web::findings_for_url(nb, "https://z.example")), "");
}

TEST(NoteFetchedSource, RemindsOfFindingsOnRereads) {
  TempDir root;
  // A blank URL is not recorded at all.
  EXPECT_EQ(web::note_fetched_source(root.path(), "   "), "");
  EXPECT_FALSE(stdfs::exists(root / ".orvek-ziru/research.json"));

  // First read: recorded, nothing to say.
  EXPECT_EQ(web::note_fetched_source(root.path(), "https://docs.example/a"), "");
  auto nb = web::load_notebook(root.path());
  ASSERT_EQ(nb.sources.size(), 1u);
  EXPECT_EQ(nb.sources[0].reads, 1u);
  EXPECT_EQ(nb.sources[0].first_read.size(), 20u);  // "YYYY-MM-DD HH:MM:SSZ"

  // Read again without findings from it: still nothing to say.
  EXPECT_EQ(web::note_fetched_source(root.path(), "https://docs.example/a"), "");

  // Odd numbers use http and a trailing slash, even ones an upper-case host. All nine share one
  // key with the fetched page, so each should count as noted from it.
  for (int i = 1; i <= 9; ++i) {
    nb = web::load_notebook(root.path());
    nb.findings.push_back(finding("f" + std::to_string(i), "claim " + std::to_string(i),
                                  i % 2 ? "http://docs.example/a/" : "https://DOCS.example/a"));
    ASSERT_TRUE(web::save_notebook(root.path(), nb).ok());
  }
  nb = web::load_notebook(root.path());
  // A finding from another page goes second in the list, so the note must filter by source and not
  // just take the first entries.
  nb.findings.insert(nb.findings.begin() + 1, finding("f0", "elsewhere", "https://docs.example/b"));
  ASSERT_TRUE(web::save_notebook(root.path(), nb).ok());

  // The third read of this page, after the two above. Nine findings match but the note lists only
  // the first eight, so `f9` is left out, and `f0` is missing because its source is `/b`.
  const std::string note = web::note_fetched_source(root.path(), "https://docs.example/a");
  EXPECT_EQ(note,
            "(You have read this page 3 times. You already noted from it:\n"
            "  [f1] claim 1\n  [f2] claim 2\n  [f3] claim 3\n  [f4] claim 4\n"
            "  [f5] claim 5\n  [f6] claim 6\n  [f7] claim 7\n  [f8] claim 8\n"
            "         Use recall to re-read your notes instead of re-reading the page, and note_finding to write "
            "down anything new.)\n\n");
  // The new count must be in the file, not just in the note, or the next read would start from the
  // old one.
  EXPECT_EQ(web::load_notebook(root.path()).sources.at(0).reads, 3u);
}
