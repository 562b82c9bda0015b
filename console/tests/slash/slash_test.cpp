/*
 * Checks the text side of slash commands without running one: how a typed line is split, matched
 * to a name, corrected, completed, hinted at and listed in the help. The order of the command
 * table runs through it, since it decides which suggestion wins and in what order Tab offers
 * words. Splitting gives the word that matching and suggesting then work on, while completion and
 * hints look at the whole line together with the cursor. The tests share no state; within one test
 * a CompletionCycle remembers what was typed from one key press to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "completion.hpp"
#include "slash.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

TEST(SlashTable, CandidatesAreCommandWordsThenAliases) {
  const auto& c = slash_candidates();
  // Indexes 0 to 27 are the 28 command words, the same number as the rows in the help, and 28 to
  // 36 are nine aliases. Moving a word in the table changes the suggestions and the Tab order
  // tested below.
  ASSERT_EQ(c.size(), 37u);
  EXPECT_EQ(c[0], "/plan");
  EXPECT_EQ(c[6], "/say");
  EXPECT_EQ(c[10], "/stop");
  EXPECT_EQ(c[27], "/exit");
  EXPECT_EQ(c[28], "/resume");
  EXPECT_EQ(c[31], "/new");
  EXPECT_EQ(c[36], "/?");
}

// A tab does not end the word, so "/cd\tsrc" stays in one piece and later matches no command.
// Spaces inside the argument are kept and those around it are dropped.
TEST(SlashSplit, SplitsAtFirstSpaceOnlyAndTrimsArgument) {
  struct Case {
    std::string line, word, arg;
  } cases[] = {
      {"/cd", "/cd", ""},
      {"/cd   my folder  ", "/cd", "my folder"},
      {"/cd\tsrc", "/cd\tsrc", ""},
      {"/model  a b", "/model", "a b"},
  };
  for (const auto& c : cases) {
    auto s = split_slash_line(c.line);
    EXPECT_EQ(s.word, c.word) << c.line;
    EXPECT_EQ(s.arg, c.arg) << c.line;
  }
}

TEST(SlashMatch, AcceptsAllFortyOneNamesAndNothingElse) {
  const char* names[] = {"/help", "/?", "/exit", "/quit", "/q", "/continue", "/resume", "/go", "/retry",
                         "/edit", "/new", "/clear", "/plan", "/copy", "/read", "/say", "/diff", "/apps",
                         "/stop", "/cd", "/open", "/project", "/cwd", "/chat", "/ask", "/build", "/work",
                         "/motion", "/whoami", "/account", "/login", "/logout", "/usage", "/cost",
                         "/connectors", "/connect", "/model", "/models", "/provider", "/voice", "/voices"};
  // Four more names are accepted than are offered for completion. /clear and /connect are two of
  // them: they match here but are missing from the /c cycle below.
  EXPECT_EQ(std::size(names), 41u);
  for (const char* n : names) EXPECT_TRUE(match_slash_name(n).has_value()) << n;
  // A name has to match as a whole, in lower case and with its slash; a prefix or a longer word is
  // not enough here.
  for (const char* n : {"/", "/HELP", "/connector", "/cd\tsrc", "help", "/helpx"}) {
    EXPECT_FALSE(match_slash_name(n).has_value()) << n;
  }
  EXPECT_EQ(match_slash_name("/open"), SlashName::Cd);
  EXPECT_EQ(match_slash_name("/ask"), SlashName::Chat);
  EXPECT_EQ(match_slash_name("/voices"), SlashName::Voice);
}

TEST(SlashSuggest, PrefixThenEditDistance) {
  // A prefix match wins first, in table order, so "/" gives /plan and "/c" gives /continue.
  // Otherwise the nearest word is taken if it is near enough: /hepl is 2 edits from /help and is
  // accepted, while /xyz is 3 from /cd and gets nothing.
  struct Case {
    const char* word;
    const char* expected;  // nullptr: no suggestion
  } cases[] = {
      {"/", "/plan"},          {"/mod", "/model"},   {"/c", "/continue"},
      {"/st", "/stop"},        {"/hepl", "/help"},   {"/hlp", "/help"},
      {"/xyz", nullptr},       {"/HELP", nullptr},   {"/connector", "/connectors"},
      {"/modle", "/model"},    {"/q", "/q"},         {"/exti", "/exit"},
  };
  for (const auto& c : cases) {
    auto s = suggest_command(c.word);
    if (c.expected == nullptr) {
      EXPECT_FALSE(s.has_value()) << c.word << " got " << s.value_or("");
    } else {
      ASSERT_TRUE(s.has_value()) << c.word;
      EXPECT_EQ(*s, c.expected) << c.word;
    }
  }
}

TEST(SlashSuggest, EditDistanceCountsCharactersNotBytes) {
  // Swapping two neighbouring letters counts as two edits, not one.
  EXPECT_EQ(edit_distance("/hepl", "/help"), 2u);
  // The accented letter takes two bytes in UTF-8; comparing bytes would give 2 here.
  EXPECT_EQ(edit_distance("/é", "/e"), 1u);
  EXPECT_EQ(edit_distance("", "/go"), 3u);
}

TEST(SlashUnknown, LineQuotesOnlyTheWord) {
  EXPECT_EQ(unknown_command_line(false, false, "/hlp"), "  unknown command /hlp — did you mean /help?");
  EXPECT_EQ(unknown_command_line(false, false, "/xyz"), "  unknown command /xyz — try /help");
  auto colored = unknown_command_line(true, false, "/xyz");
  EXPECT_NE(colored.find("\x1b[31m"), std::string::npos);
}

TEST(SlashHelp, PlainRowsArePaddedToOneColumn) {
  auto lines = help_lines(false, false);
  ASSERT_GE(lines.size(), 4u + 28u + 4u + 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "  Running");
  EXPECT_EQ(lines[2], "    /plan              the current task plan");
  int rows = 0;
  for (const auto& l : lines) {
    if (l.rfind("    /", 0) == 0) {
      ++rows;
      // 4 spaces + 18 padded columns + 1 space: the description starts at column 23.
      EXPECT_EQ(l[22], ' ') << l;
      EXPECT_NE(l[23], ' ') << l;
    }
  }
  // Aliases get no row of their own, so the number of rows equals the number of command words.
  EXPECT_EQ(rows, 28);
  // The closing lines are found from the end, so they do not depend on how many rows come before
  // them.
  EXPECT_EQ(lines[lines.size() - 4], "  Tab completes a command. Describe an outcome to start a run.");
  EXPECT_EQ(lines[lines.size() - 2], "  Ctrl-C stops a running agent without leaving Orvek Ziru.");
  std::vector<std::string> headings;
  // A heading is two spaces and a single word. Rows fail the test because their third character is
  // a space, and the closing sentences because they contain more spaces. The size check comes
  // first so that l[2] is not read on an empty line.
  for (const auto& l : lines)
    if (l.size() > 2 && l[2] != ' ' && l.rfind("  ", 0) == 0 && l.find(' ', 2) == std::string::npos) headings.push_back(l);
  EXPECT_EQ(headings, (std::vector<std::string>{"  Running", "  Surfaces", "  Account", "  Setup"}));
}

TEST(SlashHelp, ColouredRowsStyleUsageAndDescription) {
  auto lines = help_lines(true, true);
  EXPECT_EQ(lines[1], "  " + bold(true, "Running"));
  // The padding lies inside the coloured part and is measured on the plain usage text, so the
  // escape codes do not push the descriptions out of line.
  EXPECT_EQ(lines[2], "    " + accent(true, true, "/plan             ") + " " + dim(true, "the current task plan"));
}

TEST(SlashHelp, PrintsThroughTheTerminal) {
  std::string written;
  TerminalIo io{[&](std::string_view s) { written += s; }, [] {}, [] { return SteadyClock::now(); },
                [] { return 100u; }};
  Terminal ui(false, io);
  print_help(ui);
  EXPECT_NE(written.find("    /exit              leave (Ctrl-D also works)\n"), std::string::npos);
  EXPECT_NE(written.find("  Setup\n"), std::string::npos);
}

// --- completion -----------------------------------------------------------

std::vector<std::string> cycle(std::string line, std::size_t cursor, int presses, bool backwards = false) {
  // One cycle object serves all the presses, since it holds the place in the list. A press that
  // changes nothing ends the loop, so a short result means that the offers ran out.
  CompletionCycle c;
  std::vector<std::string> shown;
  for (int i = 0; i < presses; ++i) {
    // Stepping back needs a running cycle, so the first press goes forward in either direction.
    bool moved = backwards && c.active() ? c.previous(line, cursor) : c.next(line, cursor);
    if (!moved) break;
    shown.push_back(line);
  }
  return shown;
}

TEST(SlashCompletion, TabCyclesThroughCandidatesAndBack) {
  // What was typed is itself a stop on the round: /mo shows three words, then /mo again, then
  // starts over. Commands come before aliases, which puts /resume after /read.
  struct Case {
    std::string typed;
    std::vector<std::string> shown;
  } cases[] = {
      {"/c", {"/continue", "/copy", "/cd", "/chat", "/connectors", "/cost", "/cwd", "/c", "/continue"}},
      {"/mo", {"/motion", "/model", "/models", "/mo", "/motion"}},
      {"/re", {"/retry", "/read", "/resume", "/re"}},
      {"/q", {"/q", "/quit", "/q"}},
      {"/plan", {"/plan", "/plan"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cycle(c.typed, c.typed.size(), static_cast<int>(c.shown.size())), c.shown) << c.typed;
  }
}

TEST(SlashCompletion, SlashAloneOffersAllThirtySevenThenItself) {
  // 39 presses are the 37 words, the typed slash and the first word once more.
  auto shown = cycle("/", 1, 39);
  ASSERT_EQ(shown.size(), 39u);
  EXPECT_EQ(shown[0], "/plan");
  EXPECT_EQ(shown[36], "/?");
  EXPECT_EQ(shown[37], "/");
  EXPECT_EQ(shown[38], "/plan");
}

TEST(SlashCompletion, NothingToOffer) {
  struct Case {
    std::string line;
    std::size_t cursor;
  } cases[] = {{"", 0}, {"/model gpt", 10}, {"model", 5}, {"/plan", 0}, {"/PLAN", 5}, {"/zz", 3}};
  for (const auto& c : cases) {
    EXPECT_TRUE(complete_command(c.line, c.cursor).candidates.empty()) << c.line;
    std::string line = c.line;
    std::size_t cursor = c.cursor;
    CompletionCycle cyc;
    // A refused press must leave both the line and the cursor alone, as the caller passes its own
    // variables by reference.
    EXPECT_FALSE(cyc.next(line, cursor)) << c.line;
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(cursor, c.cursor);
  }
}

TEST(SlashCompletion, TextAfterTheCursorStays) {
  // The cursor splits the line into /pl, which is completed, and xy, which is kept. The cursor
  // then moves to 5, the end of /plan, and returns to 3 when the typed text comes round again.
  std::string line = "/plxy";
  std::size_t cursor = 3;
  CompletionCycle c;
  ASSERT_TRUE(c.next(line, cursor));
  EXPECT_EQ(line, "/planxy");
  EXPECT_EQ(cursor, 5u);
  ASSERT_TRUE(c.next(line, cursor));
  EXPECT_EQ(line, "/plxy");
  EXPECT_EQ(cursor, 3u);
}

TEST(SlashCompletion, ShiftTabStepsBackAndEscRestores) {
  std::string line = "/mo";
  std::size_t cursor = 3;
  CompletionCycle c;
  EXPECT_FALSE(c.previous(line, cursor));  // Shift+Tab starts no cycle
  EXPECT_EQ(line, "/mo");
  ASSERT_TRUE(c.next(line, cursor));  // /motion
  ASSERT_TRUE(c.previous(line, cursor));
  EXPECT_EQ(line, "/mo");
  // Stepping back from the typed text wraps round to the last candidate.
  ASSERT_TRUE(c.previous(line, cursor));
  EXPECT_EQ(line, "/models");
  c.cancel(line, cursor);
  EXPECT_EQ(line, "/mo");
  EXPECT_EQ(cursor, 3u);
  EXPECT_FALSE(c.active());
  // Another key keeps what is shown.
  ASSERT_TRUE(c.next(line, cursor));
  // Accepting ends the cycle without touching the line, whereas cancel puts back the typed text
  // and the cursor.
  c.accept();
  EXPECT_EQ(line, "/motion");
  EXPECT_FALSE(c.active());
}

TEST(SlashHint, OnlyForAWholeCommandWordWithTheCursorAtTheEnd) {
  // A hint needs a complete command word with the cursor right behind it. Aliases such as /quit
  // and /models get none, and a trailing space is enough to remove it.
  struct Case {
    std::string line;
    std::size_t cursor;
    const char* hint;  // nullptr: none
  } cases[] = {
      {"/plan", 5, "   the current task plan"},
      {"/plan", 4, nullptr},
      {"/pla", 4, nullptr},
      {"/plan ", 6, nullptr},
      {"/say", 4, "   read something out loud"},
      {"/stop", 5, "   stop them"},
      {"/exit", 5, "   leave (Ctrl-D also works)"},
      {"/motion", 7, "   ziru-native video"},
      {"/quit", 5, nullptr},
      {"/models", 7, nullptr},
      {"/", 1, nullptr},
      {"/PLAN", 5, nullptr},
      {"", 0, nullptr},
  };
  for (const auto& c : cases) {
    auto h = hint_command(c.line, c.cursor);
    if (c.hint == nullptr) {
      EXPECT_FALSE(h.has_value()) << c.line;
    } else {
      // The placeholder turns a missing hint into an ordinary mismatch that names the line.
      EXPECT_EQ(h.value_or("<none>"), c.hint) << c.line;
    }
  }
}

}  // namespace
}  // namespace orvek::console
