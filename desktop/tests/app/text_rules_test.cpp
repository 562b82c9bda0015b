// Pure rules of the desktop state: slugs, tree file lists, limits, colours,
// the chat panel's width and the finder's order.
#include <gtest/gtest.h>

#include "app/input.hpp"
#include "app/project.hpp"
#include "app/theme.hpp"

namespace orvek::desktop {
namespace {

TEST(Slugify, KeepsAsciiLettersAndDigitsJoinedBySingleDashes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {" A  b__c! ", "a-b-c"},
      {"!!!", ""},
      {"The Missing Stock", "the-missing-stock"},
      {"Café", "caf"},
      {"", ""},
      {"--Intro 2 Video--", "intro-2-video"},
      {"über Größe", "ber-gr-e"},
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.in), c.out) << c.in;
}

TEST(FormatLimit, ShortestTextWithoutFractionForWholeValues) {
  EXPECT_EQ(format_limit(5.0), "5");
  EXPECT_EQ(format_limit(2.5), "2.5");
  EXPECT_EQ(format_limit(0.1), "0.1");
}

TEST(CollectTreeFiles, RelativeBelowTheRootFullPathsElsewhere) {
  FileNode root{"proj", "/p/proj", true, {}};
  FileNode src{"src", "/p/proj/src", true, {}};
  src.children.push_back({"main.cpp", "/p/proj/src/main.cpp", false, {}});
  root.children.push_back(src);
  root.children.push_back({"README.md", "/p/proj/README.md", false, {}});

  std::vector<TreeFile> below;
  collect_tree_files(root, "/p/proj", below);
  ASSERT_EQ(below.size(), 2u);
  EXPECT_EQ(below[0].display, "src/main.cpp");
  EXPECT_EQ(below[0].path, "/p/proj/src/main.cpp");
  EXPECT_EQ(below[1].display, "README.md");

  std::vector<TreeFile> elsewhere;
  collect_tree_files(root, "/other", elsewhere);
  ASSERT_EQ(elsewhere.size(), 2u);
  EXPECT_EQ(elsewhere[0].display, "/p/proj/src/main.cpp");
}

TEST(SamePath, ComparesComponentsWithEitherSlash) {
  EXPECT_TRUE(same_path("a/b/c.txt", "a\\b\\c.txt"));
  EXPECT_TRUE(same_path("/x/y/", "/x/y"));
  EXPECT_FALSE(same_path("/x/Y", "/x/y"));
  EXPECT_FALSE(same_path("x/y", "/x/y"));
}

TEST(Theme, SelectionFillMatchesTheColourTable) {
  EXPECT_EQ(selection_fill(true), (Rgba{149, 94, 17, 107}));
  EXPECT_EQ(selection_fill(false), (Rgba{128, 80, 13, 77}));
  EXPECT_EQ(linear_to_srgb(-0.5f), 0);
  EXPECT_EQ(linear_to_srgb(2.0f), 255);
  EXPECT_EQ(linear_to_srgb(1.0f), 255);
  EXPECT_EQ(linear_to_srgb(0.001f), 3);  // the straight part near black
}

TEST(Theme, ChatPanelWidthRule) {
  const struct {
    float window, remembered, wanted, max;
  } cases[] = {
      {1180, 0, 401.2f, 708},  // no width yet: a third of the window
      {1180, 150, 220, 708},   // too narrow a saved width is raised
      {1000, 900, 600, 600},   // too wide a saved width is lowered
      {400, 0, 260, 260},      // the bound never drops below 260
      {2400, 0, 560, 1440},    // and the automatic width stays below 560
  };
  for (const auto& c : cases) {
    const auto w = chat_panel_width(c.window, c.remembered);
    EXPECT_NEAR(w.wanted, c.wanted, 0.01) << c.window << " " << c.remembered;
    EXPECT_NEAR(w.max, c.max, 0.01);
    EXPECT_EQ(w.min, 220);
  }
}

TEST(ChatPanelWidth, TheCentreKeepsItsMinimumTheChatGivingWayBeforeTheExplorer) {
  struct Case {
    int total, explorer, chat, center_min;
    ZiruSplit split;
  } cases[] = {
      {1180, 300, 401, 200, {300, 479, 401}},
      {1180, 300, 401, 590, {300, 590, 290}},  // the chat panel narrows first
      {1180, 300, 401, 800, {160, 800, 220}},  // then the explorer
      {600, 300, 401, 800, {96, 284, 220}},    // too small for the centre: both at their least
      {1180, 0, 401, 590, {0, 779, 401}},      // explorer hidden
      {1180, 300, 0, 590, {300, 880, 0}},      // chat hidden
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ziru_split(c.total, c.explorer, c.chat, {96, c.center_min, 220}), c.split)
        << c.total << " " << c.explorer << " " << c.chat << " " << c.center_min;
  }
}

TEST(Finder, MatchesInOrderIgnoringCaseAndQueryBlanks) {
  EXPECT_TRUE(fuzzy_file_score("mw cpp", "src/MainWindow.cpp"));
  EXPECT_TRUE(fuzzy_file_score("", "src/main.cpp"));
  EXPECT_FALSE(fuzzy_file_score("cpm", "src/main.cpp"));
  EXPECT_FALSE(fuzzy_file_score("mainx", "src/main.cpp"));
  // A run of letters at a name's start beats scattered letters.
  EXPECT_GT(*fuzzy_file_score("app", "src/app.cpp"), *fuzzy_file_score("app", "src/a_p_p.cpp"));
}

}  // namespace
}  // namespace orvek::desktop
