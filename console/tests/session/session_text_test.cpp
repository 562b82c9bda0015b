/*
 * Checks the text rules around the session's prompt: how typed lines are cleaned, shortened and
 * compared, how a loosely typed model name finds its candidate, and how the history is kept. Most
 * tests are tables of input and expected result, with the input printed on failure. Messages to
 * the user are compared whole, so a change of wording has to be made here too. The history tests
 * go from entries in memory through the file's text form and back, then to real files whose
 * permission bits are checked.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "history.hpp"
#include "model_names.hpp"
#include "repl_text.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console {
namespace {

// Blanks are cut at both ends, including the ideographic space U+3000 and the no-break space
// U+00A0. Byte order marks go only from the front, however many there are.
TEST(SessionText, CleanInputLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"  hello  ", "hello"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF  \t", ""},
      {"\xEF\xBB\xBF fix it\n", "fix it"},
      {"\u3000x\u00A0", "x"},
      {"a \xEF\xBB\xBF", "a \xEF\xBB\xBF"},  // only leading marks go
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(clean_input_line(in), want) << in;
}

// The limit is 72 characters with the ellipsis counted: 72 pass unchanged, while 73 become 71 and
// the ellipsis.
TEST(SessionText, CommandSummary) {
  const std::string s72(72, 'a');
  const std::string s73(73, 'b');
  const std::string s80(80, 'c');
  EXPECT_EQ(command_summary(s72), s72);
  EXPECT_EQ(command_summary(s73), std::string(71, 'b') + "…");
  EXPECT_EQ(command_summary(s80), std::string(71, 'c') + "…");
  EXPECT_EQ(command_summary("  npm run dev  \nsecond line"), "npm run dev");
  // Counted in characters, not bytes.
  std::string wide;
  // Each é takes two bytes, so this is 144 bytes but still 72 characters and must not be cut.
  for (int i = 0; i < 72; ++i) wide += "é";
  EXPECT_EQ(command_summary(wide), wide);
}

// Swapped neighbours cost two edits, as in "lgoin", and a change of case costs one. "héllo" is one
// edit from "hello" because characters are compared; by bytes it would be two.
TEST(SessionText, EditDistance) {
  const struct {
    const char* a;
    const char* b;
    std::size_t want;
  } cases[] = {{"lgoin", "login", 2}, {"", "help", 4}, {"help", "", 4}, {"Help", "help", 1},
               {"kitten", "sitting", 3}, {"héllo", "hello", 1}, {"same", "same", 0}};
  for (const auto& c : cases) EXPECT_EQ(edit_distance(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(SessionText, PromptsAndShortAnswers) {
  EXPECT_EQ(surface_prompt(protocol::AgentMode::Ziru), "› ");
  EXPECT_EQ(surface_prompt(protocol::AgentMode::Work), "work › ");
  EXPECT_EQ(surface_prompt(protocol::AgentMode::Motion), "motion › ");
  EXPECT_EQ(surface_prompt(protocol::AgentMode::Chat), "chat › ");
  for (const char* yes : {"y", "Y", "yes", "YES", "Yes"}) EXPECT_EQ(short_answer(yes), "Yes — go ahead.") << yes;
  for (const char* no : {"n", "NO", "No"}) EXPECT_EQ(short_answer(no), "No, skip that.") << no;
  for (const char* other : {"yeah", "nope", "y es", ""}) EXPECT_EQ(short_answer(other), std::nullopt) << other;
  // Blank lines and spaces at the end are skipped before the last character is looked at. A
  // question further up does not count once other text follows it.
  EXPECT_TRUE(ends_with_question("Done.\nShall I run the tests?\n\n  "));
  EXPECT_FALSE(ends_with_question("Is this fine?\nDone."));
  EXPECT_FALSE(ends_with_question(""));
}

// The key keeps ASCII letters and digits, in lower case, and drops the rest: "Ünïcode/x.1" loses
// Ü, ï, the slash and the dot. A name without any such character gives an empty key.
TEST(ModelNames, MatchKey) {
  EXPECT_EQ(model_match_key("GPT-4.1 Mini"), "gpt41mini");
  EXPECT_EQ(model_match_key("claude-sonnet"), "claudesonnet");
  EXPECT_EQ(model_match_key("Ünïcode/x.1"), "ncodex1");
  EXPECT_EQ(model_match_key("?"), "");
}

TEST(ModelNames, Resolution) {
  using V = std::vector<std::string>;
  // An exact name wins first, in either list order; otherwise "m-large" would also match
  // "m-large-2". After that keys are compared and a part is enough: "large2" lies within "mlarge2"
  // but not within "mlarge". The empty key of "?" lies within every key, so it picks a lone
  // candidate and is ambiguous between two.
  const struct {
    const char* typed;
    V candidates;
    bool ok;
    std::string want;
  } cases[] = {
      {"   ", {"a"}, false, "Say which model."},
      {"m-large", {"m-large", "m-large-2"}, true, "m-large"},
      {"m-large", {"m-large-2", "m-large"}, true, "m-large"},
      {"alpha1", {"Alpha-1", "alpha-2"}, true, "Alpha-1"},
      {" LARGE-2 ", {"m-large", "m-large-2"}, true, "m-large-2"},
      {"beta", {"alpha-1", "beta-x"}, true, "beta-x"},
      {"alpha", {"alpha-1", "alpha-2"}, false, "\"alpha\" matches alpha-1 and alpha-2. Be more specific."},
      {"a", {"a-1", "a-2", "a-3"}, false, "\"a\" matches a-1 and a-2 and a-3. Be more specific."},
      {"?", {"only"}, true, "only"},
      {"?", {"x", "y"}, false, "\"?\" matches x and y. Be more specific."},
      {"zeta", {"alpha", "beta"}, false, "No model called \"zeta\". Available: alpha, beta"},
      {"zeta", {}, false, "No model called \"zeta\". Available: "},
  };
  for (const auto& c : cases) {
    const auto got = model_command(c.typed, c.candidates);
    // A mismatch ends the test here, so the next line never asks a failed result for its value or
    // a good one for its error.
    ASSERT_EQ(got.ok(), c.ok) << c.typed;
    EXPECT_EQ(c.ok ? got.value() : got.error(), c.want) << c.typed;
  }
}

TEST(History, CapacityDuplicatesAndFileForm) {
  History h(100);
  EXPECT_TRUE(h.add("one"));
  EXPECT_FALSE(h.add("one"));
  EXPECT_TRUE(h.add("two"));
  EXPECT_TRUE(h.add("one"));  // only the most recent is compared
  EXPECT_EQ(h.size(), 3u);
  History big(100);
  for (int i = 0; i < 101; ++i) big.add("line " + std::to_string(i));
  ASSERT_EQ(big.size(), 100u);
  EXPECT_EQ(big.entries().front(), "line 1");
  EXPECT_EQ(big.entries().back(), "line 100");

  History multi;
  // This entry is a, a backslash, b, a line break and c. In the file the backslash is doubled and
  // the break becomes a backslash and n, so each entry keeps to one line.
  multi.add("a\\b\nc");
  multi.add("plain");
  const std::string text = History::serialize(multi.entries());
  EXPECT_EQ(text, "#V2\na\\\\b\\nc\nplain\n");
  History back;
  back.load_text(text);
  EXPECT_EQ(back.entries(), multi.entries());

  History old;  // a file without the marker holds plain lines
  // The backslash and n are two plain characters here; undoing escapes without the marker would
  // turn them into a line break.
  old.load_text("a\\nb\nc\n");
  EXPECT_EQ(old.entries(), (std::deque<std::string>{"a\\nb", "c"}));
}

TEST(History, PathFromEnvironment) {
  // The lookup is passed in, so the cases do not depend on the real environment of the test
  // process.
  const auto path_with = [](const char* appdata, const char* home) {
    return history_path([=](const char* name) -> const char* {
      if (std::string_view(name) == "APPDATA") return appdata;
      if (std::string_view(name) == "HOME") return home;
      return nullptr;
    });
  };
  // APPDATA wins whenever it is set, even to an empty text, which gives a relative path. A value
  // that is not valid UTF-8 counts as unset and HOME is used; with neither, the path starts at the
  // current folder.
  EXPECT_EQ(path_with("/ad", "/h"), std::filesystem::path("/ad/orvek-ziru/cli-history.txt"));
  EXPECT_EQ(path_with("", "/h"), std::filesystem::path("orvek-ziru/cli-history.txt"));
  EXPECT_EQ(path_with(nullptr, "/h"), std::filesystem::path("/h/.config/orvek-ziru/cli-history.txt"));
  EXPECT_EQ(path_with("\xFF", "/h"), std::filesystem::path("/h/.config/orvek-ziru/cli-history.txt"));
  EXPECT_EQ(path_with(nullptr, nullptr), std::filesystem::path("./orvek-ziru/cli-history.txt"));
}

// The history holds every request typed: its folder and file are private,
// new or left looser by an earlier version.
TEST(History, FolderAndFileArePrivate) {
  test::TempDir dir;
  const auto mode = [](const std::filesystem::path& p) {
    return static_cast<unsigned>(std::filesystem::status(p).permissions() & std::filesystem::perms::all);
  };
  const auto fresh = dir.path() / "new" / "orvek-ziru" / "cli-history.txt";
  // No folder exists yet, so this call has to create it, and with mode 0700 before anything is
  // saved in it.
  ASSERT_TRUE(make_history_private(fresh).ok());
  EXPECT_EQ(mode(fresh.parent_path()), 0700u);
  History h;
  h.add("my request");
  ASSERT_TRUE(h.save(fresh).ok());
  EXPECT_EQ(mode(fresh), 0600u);

  const auto old = dir.path() / "old" / "orvek-ziru" / "cli-history.txt";
  std::filesystem::create_directories(old.parent_path());
  // The looser modes are set explicitly because the modes given at creation depend on the
  // process's umask.
  std::filesystem::permissions(old.parent_path(), static_cast<std::filesystem::perms>(0755));
  dir.write("old/orvek-ziru/cli-history.txt", "#V2\nearlier\n");
  std::filesystem::permissions(old, static_cast<std::filesystem::perms>(0644));
  // No save follows here, so this call alone has to tighten both the folder and the file already
  // in it.
  ASSERT_TRUE(make_history_private(old).ok());
  EXPECT_EQ(mode(old.parent_path()), 0700u);
  EXPECT_EQ(mode(old), 0600u);
}

}  // namespace
}  // namespace orvek::console
