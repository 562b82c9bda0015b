// The Work screen's folder panel and research panel: icons, the listing's
// order, switching the Work folder with its conversation, the recent list,
// the notebook's texts and what a click opens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "session/session_files.hpp"
#include "web/research_tools.hpp"
#include "app/research_view.hpp"
#include "app/work_view.hpp"
#include "app_fixture.hpp"
#include "base/fs.hpp"

namespace orvek::desktop {
namespace {

namespace stdfs = std::filesystem;

// A recording stand-in for the desktop's opener, alone on PATH.
class RecordingOpener {
 public:
  // The PATH string is built from dir_, which works because dir_ is declared first and so is
  // already constructed here.
  RecordingOpener() : path_("PATH", (dir_.path() / "bin").string().c_str()) {
    // The script appends its first argument and a newline to "opened", so each launch leaves one
    // line. Its interpreter has an absolute path and printf is a builtin of the usual shells, so
    // it runs even with nothing else on PATH.
    const stdfs::path program = dir_.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " +
                                                              (dir_.path() / "opened").string() + "\n");
    ::chmod(program.c_str(), 0755);
  }
  // What was opened so far, waiting for `count` lines (the opener is not waited for).
  std::string opened(std::size_t count) const {
    const stdfs::path file = dir_.path() / "opened";
    // The outcome of the wait is not checked: if the lines don't come, the read below returns what
    // there is and the caller's comparison fails with that text in view.
    test::eventually([&] {
      auto text = fs::read_file(file);
      // Counting newlines rather than testing for a file keeps a half-written last line from
      // passing as done. Before the first launch there is no file yet, which is what ok() covers.
      return text.ok() && static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) >= count;
    });
    auto text = fs::read_file(file);
    return text.ok() ? *text : "";
  }

 private:
  // Must stay above path_: members are initialised in the order they are declared, and path_ reads
  // dir_.path().
  test::TempDir dir_;
  test::ScopedEnv path_;
};

// Keeps the listing's order, so one comparison checks the icons, the names and the sorting
// together.
std::vector<std::string> labels(const WorkListing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.entries) out.push_back(e.label);
  return out;
}

TEST(WorkFileIcon, KindsByTheTextAfterTheLastDot) {
  // The text after the last dot is compared without case, so "archive.tar.gz" is judged by "gz"
  // alone. A name with no dot is judged whole: "pdf" gets the PDF icon, "Makefile" the plain one.
  // "é.ÉPDF" stays plain because its accented letter counts as part of the ending.
  const std::pair<const char*, const char*> cases[] = {
      {"Report.PDF", "📕"},  {"pdf", "📕"},          {"archive.tar.gz", "📃"}, {"name.", "📃"},
      {"a.docx", "📄"},      {"b.RTF", "📄"},        {"x.CSV", "📊"},          {"s.ods", "📊"},
      {"deck.odp", "📽"},    {"p.pptx", "📽"},       {"n.markdown", "📝"},     {"t.txt", "📝"},
      {"i.webp", "🖼"},      {"d.SVG", "🖼"},        {"a.7z", "🗜"},           {"r.rar", "🗜"},
      {"Makefile", "📃"},    {"", "📃"},             {".txt", "📝"},           {"é.ÉPDF", "📃"},
  };
  for (const auto& [name, icon] : cases) EXPECT_EQ(work_file_icon(name), icon) << name;
}

TEST_F(AppTest, WorkListingPutsFoldersFirstSortsWithoutCaseAndHidesDotEntries) {
  const stdfs::path w = home_.path() / "work";
  for (const char* f : {"B.txt", "a.txt", "C.txt", "Report.PDF", ".hidden"}) ASSERT_TRUE(fs::write_file_atomic(w / f, "x").ok());
  for (const char* d : {"sub", "Zed", "apple", ".git", ".orvek-ziru"}) stdfs::create_directories(w / d);
  // One link leads to a real folder and the other to a name that does not exist, to show that a
  // link is sorted by what it points to.
  stdfs::create_directory_symlink(w / "sub", w / "linked");
  stdfs::create_symlink(w / "gone", w / "broken");

  // The blanks and the newline around the path have to be trimmed, or the folder would not be
  // found.
  const WorkListing listing = list_work_folder("  " + w.string() + " \n");
  ASSERT_TRUE(listing.exists);
  // Sorting by bytes would put "Zed" before "apple" and "B.txt" before "a.txt". "B.txt" comes
  // before "broken" because the dot sorts before "r". The dangling link is still listed, as a file
  // with the plain icon.
  EXPECT_EQ(labels(listing), (std::vector<std::string>{"📁 apple", "📁 linked", "📁 sub", "📁 Zed", "📝 a.txt",
                                                        "📝 B.txt", "📃 broken", "📝 C.txt", "📕 Report.PDF"}));
  EXPECT_EQ(listing.entries[0].path, w / "apple");
  EXPECT_TRUE(listing.entries[1].folder);
  // Entry 6 is the dangling link: with no target to be a folder, it counts as a file.
  EXPECT_FALSE(listing.entries[6].folder);

  // An empty folder exists and has no entries, which the panel can tell apart from a folder that
  // isn't there.
  stdfs::create_directories(home_.path() / "empty");
  const WorkListing empty = list_work_folder((home_.path() / "empty").string());
  EXPECT_TRUE(empty.exists);
  EXPECT_TRUE(empty.entries.empty());
  // A blank path, a missing path and the path of a regular file all count as no folder.
  for (const std::string& missing : {std::string(), (home_.path() / "nope").string(), (w / "a.txt").string()}) {
    EXPECT_FALSE(list_work_folder(missing).exists) << missing;
  }
}

TEST_F(AppTest, ChangingTheWorkFolderSwitchesItsConversationAndIsRemembered) {
  const stdfs::path one = home_.path() / "one", two = home_.path() / "two";
  stdfs::create_directories(one);
  stdfs::create_directories(two);
  App app = make_app();
  // Set directly rather than through set_work_folder, so "one" is in use without being in the
  // recent list. That is why the list checked after the switch holds "two" alone.
  app.work.folder = one.string();
  go_to_work(app);
  // These exist in memory alone. The switch itself has to store them under "one" before it clears
  // them.
  app.conversation.transcript = {{"user", "about one"}};
  app.conversation.messages = {protocol::UserText{"about one"}};

  set_work_folder(app, two.string());
  EXPECT_EQ(app.project.status, "Work folder: " + two.string());
  EXPECT_EQ(app.work.folder, two.string());
  // Checked before settle: the old conversation must leave the screen at once, not when a job
  // ends.
  EXPECT_TRUE(app.conversation.transcript.empty());
  EXPECT_EQ(saved_settings().work_folder, two.string());
  EXPECT_EQ(saved_settings().work_recents, std::vector<std::string>{two.string()});
  // The save of the conversation left behind has to finish before its file is read.
  settle(app);
  EXPECT_EQ(session::load_session(one, protocol::AgentMode::Work).transcript.size(), 1u);

  set_work_folder(app, one.string());
  settle(app);  // the conversation is read as a job
  ASSERT_EQ(app.conversation.transcript.size(), 1u);
  EXPECT_EQ(app.conversation.transcript[0].content, "about one");

  // The folder in use, or a blank choice: nothing at all.
  app.project.status.clear();
  set_work_folder(app, one.string());
  set_work_folder(app, "  \t");
  EXPECT_EQ(app.project.status, "");
  // Going back to "one" put it in front, newest first, and the two ignored choices added nothing.
  EXPECT_EQ(saved_settings().work_recents, (std::vector<std::string>{one.string(), two.string()}));

  // The dialog opens in the Work folder; cancelling changes nothing.
  std::string started_in;
  // Returning an empty optional stands for cancelling the dialog.
  app.hooks.pick_folder_in = [&](const std::string& title, const stdfs::path& start) {
    EXPECT_EQ(title, "Choose your Work folder");
    started_in = start.string();
    return std::optional<stdfs::path>();
  };
  // The blanks show that the dialog gets the trimmed path, while cancelling leaves the field
  // exactly as it was, blanks included.
  app.work.folder = " " + one.string() + " ";
  choose_work_folder(app);
  EXPECT_EQ(started_in, one.string());
  EXPECT_EQ(app.work.folder, " " + one.string() + " ");
}

TEST_F(AppTest, RecentWorkFoldersKeepTwelveAndCompareCaseExactly) {
  App app = make_app();
  app.layout.screen = Screen::Work;
  // Thirteen different folders for twelve places: the newest, f13, ends up in front and the
  // oldest, f1, drops out, leaving f2 last.
  for (int i = 1; i <= 13; ++i) set_work_folder(app, (home_.path() / ("f" + std::to_string(i))).string());
  ASSERT_EQ(app.conversation.settings.work_recents.size(), 12u);
  EXPECT_EQ(app.conversation.settings.work_recents.front(), (home_.path() / "f13").string());
  EXPECT_EQ(app.conversation.settings.work_recents.back(), (home_.path() / "f2").string());

  const std::string upper = (home_.path() / "Work").string(), lower = (home_.path() / "work").string();
  // Written straight into the settings, because set_work_folder would not leave two paths that
  // differ in case alone side by side.
  app.conversation.settings.work_recents = {upper, lower, lower + "/", "/"};
  app.work.folder = lower;
  const auto entries = work_recent_entries(app);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].label, "Work");
  EXPECT_FALSE(entries[0].selected);  // differs in letter case only
  EXPECT_TRUE(entries[1].selected);
  // The label is the last part of the path, even with a slash at its end. "/" has no such part and
  // is shown whole.
  EXPECT_EQ(entries[2].label, "work");
  EXPECT_FALSE(entries[2].selected);  // differs by its slash
  EXPECT_EQ(entries[3].label, "/");
  // Selection compares exactly, but clearing older entries from the list ignores case. So choosing
  // "Work" removes "work", while "work/" stays because of its slash.
  set_work_folder(app, upper);
  EXPECT_EQ(app.work.folder, upper);
  // The entry differing in case alone gives way to the one just chosen.
  EXPECT_EQ(app.conversation.settings.work_recents, (std::vector<std::string>{upper, lower + "/", "/"}));
  EXPECT_TRUE(work_recent_entries(app)[0].selected);
}

TEST_F(AppTest, OpeningAWorkEntryShowsTheOpenersRefusal) {
  RecordingOpener opener;
  const stdfs::path w = home_.path() / "work";
  ASSERT_TRUE(fs::write_file_atomic(w / "notes.txt", "x").ok());
  ASSERT_TRUE(fs::write_file_atomic(w / "run.sh", "#!/bin/sh\necho hi\n").ok());
  ::chmod((w / "run.sh").c_str(), 0755);
  App app = make_app();
  // The script has its execute bit set, and that is what gets it refused. The refusal shows in the
  // status line with the full path.
  open_in_default_app(app, w / "run.sh");
  EXPECT_EQ(app.project.status, "Not opened: refusing to open an executable file: " + (w / "run.sh").string());
  app.project.status.clear();
  // Opened after the refused script, so waiting for this line also gives a wrongly started script
  // time to show up.
  open_in_default_app(app, w / "notes.txt");
  EXPECT_EQ(opener.opened(1), (w / "notes.txt").string() + "\n");  // the refused script never reached it
  EXPECT_EQ(app.project.status, "");
}

TEST_F(AppTest, AWorkEntryNotInUtf8OpensItselfNotItsLookAlike) {
  RecordingOpener opener;
  const stdfs::path w = home_.path() / "work";
  // The byte FF is not valid UTF-8 and is shown as U+FFFD. The second name really contains that
  // character, as EF BF BD, so the two files look the same on screen.
  ASSERT_TRUE(fs::write_file_atomic(w / "build\xFF", "raw").ok());
  ASSERT_TRUE(fs::write_file_atomic(w / "build\xEF\xBF\xBD", "replacement").ok());
  const WorkListing listing = list_work_folder(w.string());
  ASSERT_EQ(listing.entries.size(), 2u);
  EXPECT_EQ(listing.entries[0].label, listing.entries[1].label);  // both show the replacement mark
  App app = make_app();
  // The path has to carry the raw bytes. If it were rebuilt from the label, both entries would
  // open the second file and the first search below would fail.
  for (const auto& entry : listing.entries) open_in_default_app(app, entry.path);
  const std::string opened = opener.opened(2);
  // Each line is searched for by itself, since the two openers run unwaited and may write in
  // either order.
  EXPECT_NE(opened.find((w / "build\xFF").string() + "\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find((w / "build\xEF\xBF\xBD").string() + "\n"), std::string::npos) << opened;
}

TEST(ShortUrl, DropsTheSchemeAndShortensLongAddresses) {
  const std::string host40 = "example.com/" + std::string(28, 'p');  // 40 characters
  std::string accented40;  // 40 characters, 80 bytes
  // "é" takes two bytes in UTF-8, so a limit counted in bytes would give a different result from
  // one counted in characters.
  for (int i = 0; i < 40; ++i) accented40 += "é";
  // The limit is 44 characters, counted once leading schemes, outer blanks and trailing slashes
  // are gone. Longer addresses keep the host and the last part with "…" between: 40 + "/abc" is 44
  // and stays whole, 40 + "/abcd" is 45 and is cut. A query belongs to the last part.
  const std::pair<std::string, std::string> cases[] = {
      {"  https://example.com/a/  ", "example.com/a"},
      {"https://https://http://x.org//", "x.org"},
      {"HTTPS://X.ORG/a", "HTTPS://X.ORG/a"},  // only the lower-case scheme goes
      {"https://" + std::string(44, 'a'), std::string(44, 'a')},
      {"https://" + std::string(45, 'a'), std::string(45, 'a')},  // no "/": stays whole
      {"https://" + host40 + "/abc", host40 + "/abc"},             // exactly 44 characters
      {"https://" + host40 + "/abcd", "example.com/…/abcd"},       // 45
      {"https://docs.example.org/guide/chapter-one/section/page.html?x=1",
       "docs.example.org/…/page.html?x=1"},
      {"https://éééééééééé.example/" + accented40 + "/z", "éééééééééé.example/…/z"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(short_url(url), expected) << url;
}

web::Finding finding(std::string id, std::string topic, std::string source, std::optional<std::string> quote = {}) {
  // id is copied, not moved: braces evaluate left to right, so a moved id would be spent before
  // "claim " + id reads it.
  return web::Finding{id, std::move(topic), "claim " + id, std::move(source), std::move(quote), "2026-01-01"};
}

TEST(ResearchSection, GroupsByTopicAndCountsDistinctSources) {
  web::Notebook notebook;
  // The last number is how often the source was read: 2 for the first and 3 for the second.
  notebook.sources = {{"https://a.org/x", "", "", "", 2}, {"https://b.org/y/", "", "", "", 3}};
  EXPECT_FALSE(research_section(notebook));  // sources without findings show nothing

  // A blank topic joins "general", so f1, f3 and f5 share a group, while "Prices" and "prices"
  // stay apart.
  notebook.findings = {finding("f1", "", "https://a.org/x", "said so"), finding("f2", "Prices", " https://a.org/x "),
                       finding("f3", "general", "  "), finding("f4", "prices", "https://b.org/y", ""),
                       finding("f5", "", "https://A.org/x", std::nullopt)};
  const auto section = research_section(notebook);
  ASSERT_TRUE(section);
  // Three sources: a.org/x, which f2 repeats with blanks around it, b.org/y, and A.org/x, which
  // differs by case. The blank source of f3 is not counted.
  EXPECT_EQ(section->title, "📓 Research — 5 finding(s) from 3 source(s)");
  ASSERT_EQ(section->topics.size(), 3u);
  EXPECT_EQ(section->topics[0].name, "general");
  ASSERT_EQ(section->topics[0].findings.size(), 3u);
  const auto& f1 = section->topics[0].findings[0];
  EXPECT_EQ(f1.id_label, "[f1]");
  EXPECT_EQ(f1.claim, "claim f1");
  EXPECT_EQ(f1.source, "https://a.org/x");
  EXPECT_EQ(f1.source_short, "a.org/x");
  EXPECT_EQ(f1.quote_label, "“said so”");
  EXPECT_FALSE(section->topics[0].findings[1].source);  // blank source: no row, no quote
  EXPECT_FALSE(section->topics[0].findings[2].quote_label);
  EXPECT_EQ(section->topics[1].name, "Prices");
  EXPECT_EQ(section->topics[1].findings[0].source, " https://a.org/x ");  // opened as noted
  EXPECT_EQ(section->topics[2].name, "prices");
  // An empty quote that is present still gets its marks, unlike a quote that is absent, as in f5.
  EXPECT_EQ(section->topics[2].findings[0].quote_label, "“”");
  // Three reads are enough to be listed here and two are not. The address goes through the same
  // shortening, which drops its last slash.
  EXPECT_EQ(section->read_often, std::vector<std::string>{"  3 × b.org/y"});
}

TEST_F(AppTest, TheWorkFoldersNotebookAndItsSourcesOpenOnlyOnTheWeb) {
  RecordingOpener opener;
  const stdfs::path w = home_.path() / "work";
  // Two findings lack the "quote" key, and c.org has no entry under "sources", so the notebook
  // must load without either.
  ASSERT_TRUE(fs::write_file_atomic(web::notebook_path(w), R"({
  "findings": [
    {"id": "f1", "topic": "", "claim": "A", "source": "https://a.org/1", "noted": "t"},
    {"id": "f2", "topic": "", "claim": "B", "source": "https://a.org/1", "noted": "t"},
    {"id": "f3", "topic": "x", "claim": "C", "source": "https://c.org/3", "quote": "q", "noted": "t"}
  ],
  "sources": [
    {"url": "https://a.org/1", "title": "", "first_read": "t", "last_read": "t", "reads": 3}
  ]
})").ok());
  const auto section = load_research_section(" " + w.string() + " ");
  ASSERT_TRUE(section);
  // f1 and f2 share an address, so three findings give two sources. The count comes from the
  // findings, as "sources" lists one.
  EXPECT_EQ(section->title, "📓 Research — 3 finding(s) from 2 source(s)");
  EXPECT_EQ(section->read_often, std::vector<std::string>{"  3 × a.org/1"});
  // A blank folder and a folder without a notebook both give no section rather than an empty one.
  EXPECT_FALSE(load_research_section("  "));
  EXPECT_FALSE(load_research_section((home_.path() / "none").string()));

  App app = make_app();
  for (const char* refused : {"file:///etc/passwd", "ftp://a.org/x", "javascript:alert(1)"}) {
    app.project.status.clear();
    open_research_source(app, refused);
    EXPECT_EQ(app.project.status, "Not opened: only http and https addresses open from the notebook.") << refused;
  }
  open_research_source(app, "https://a.org/1");
  // The exact match also shows that none of the three refused addresses reached the opener.
  EXPECT_EQ(opener.opened(1), "https://a.org/1\n");
}

}  // namespace
}  // namespace orvek::desktop
