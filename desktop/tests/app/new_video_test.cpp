// The New video window's answers over a scratch parent folder.
#include <gtest/gtest.h>

#include <fstream>

#include "app/new_video.hpp"
#include "app_fixture.hpp"
#include "base/fs.hpp"

namespace orvek::desktop {
namespace {

namespace stdfs = std::filesystem;

TEST_F(AppTest, NewVideoChecksItsFieldsInOrder) {
  App app = make_app();
  settle(app);
  open_new_video_dialog(app);
  EXPECT_TRUE(app.motion.new_video_open);
  EXPECT_EQ(app.motion.new_video_parent, home_.path().string());  // the project's parent folder
  // Each row fails at a different field. In the last one the title "?!" counts as given, but the
  // folder "--" has nothing left to make a name from.
  const struct {
    const char* title;
    const char* parent;
    const char* folder;
    const char* error;
  } cases[] = {
      {"   ", "/tmp", "clip", "Give the video a title."},
      {"Clip", "  ", "clip", "Choose a parent folder."},
      {"?!", "/tmp", "--", "Give the folder a name."},
  };
  for (const auto& c : cases) {
    app.motion.new_video_title = c.title;
    app.motion.new_video_parent = c.parent;
    app.motion.new_video_folder = c.folder;
    new_video_create(app);
    EXPECT_EQ(app.motion.new_video_error, c.error) << c.title;
    // A refused answer keeps the window open, so the fields can be corrected and tried again.
    EXPECT_TRUE(app.motion.new_video_open);
  }
  // A blocked parent (a file where the folder would go) fails the scaffold.
  std::ofstream(home_.path() / "blocker") << "x";
  app.motion.new_video_title = "Clip";
  // With no folder given, the name is made from the title, so this attempt gets past the field
  // checks and fails only on disk.
  app.motion.new_video_folder = "";
  app.motion.new_video_parent = (home_.path() / "blocker").string();
  new_video_create(app);
  // rfind with position 0 is a prefix test; the reason after the colon is left open and printed on
  // failure.
  EXPECT_EQ(app.motion.new_video_error.rfind("Could not create the video: ", 0), 0u) << app.motion.new_video_error;
  // The close button keeps the error until the next opening clears it.
  new_video_closed(app);
  EXPECT_FALSE(app.motion.new_video_open);
  EXPECT_FALSE(app.motion.new_video_error.empty());
  open_new_video_dialog(app);
  EXPECT_TRUE(app.motion.new_video_error.empty());
  new_video_cancel(app);
  EXPECT_FALSE(app.motion.new_video_open);
}

TEST_F(AppTest, NewVideoCreatesTheSluggedFolderAndOpensItOnTheMotionScreen) {
  App app = make_app();
  settle(app);
  const stdfs::path parent = home_.path() / "videos" / "new";  // made along with the video
  // The window is marked open by hand, so the check after creating shows that success closes it.
  app.motion.new_video_open = true;
  // The surrounding spaces are ignored when the path is used, but the field itself is not
  // rewritten, as the check near the end shows.
  app.motion.new_video_parent = "  " + parent.string() + " ";
  app.motion.new_video_title = "The Missing Stock";
  app.motion.new_video_format = motion::VideoFormat::Square;
  // The folder field is empty, so the title gives the name, in lower case with hyphens. The
  // preview must promise the same folder that new_video_create then makes.
  EXPECT_EQ(new_video_preview(app), "Creates " + (parent / "the-missing-stock").string());
  new_video_create(app);
  const stdfs::path folder = parent / "the-missing-stock";
  EXPECT_EQ(app.motion.new_video_error, "");
  EXPECT_FALSE(app.motion.new_video_open);
  ASSERT_TRUE(stdfs::exists(folder / "motion.project.json"));
  auto json = fs::read_file(folder / "motion.project.json");
  ASSERT_TRUE(json.ok());
  EXPECT_NE(json->find("The Missing Stock"), std::string::npos);
  EXPECT_NE(json->find("square"), std::string::npos);
  EXPECT_EQ(app.layout.screen, Screen::Motion);
  EXPECT_TRUE(same_path(trimmed_project(app), folder));
  EXPECT_EQ(app.project.status, "Created video project " + folder.string() + ".");
  // Only the title is cleared after success; parent and format stay, so the next video can start
  // from the same choices.
  EXPECT_TRUE(app.motion.new_video_title.empty());
  EXPECT_EQ(app.motion.new_video_parent, "  " + parent.string() + " ");  // kept for the next video
  EXPECT_EQ(app.motion.new_video_format, motion::VideoFormat::Square);
}

TEST_F(AppTest, NewVideoWithUnsavedEditsWaitsForTheSwitchButShowsMotion) {
  App app = make_app();
  settle(app);
  app.editor.current_file = project() / "a.txt";
  // An open file with edited text in its buffer is what makes the project switch wait for an
  // answer.
  app.editor.buffer = "edited";
  app.motion.new_video_parent = home_.path().string();
  app.motion.new_video_title = "Clip";
  new_video_create(app);
  // Asserted rather than expected, because the next line dereferences the optional.
  ASSERT_TRUE(app.project.pending_project);
  EXPECT_TRUE(same_path(*app.project.pending_project, home_.path() / "clip"));
  // Only the project switch is held back: the screen changes at once, and the new video is already
  // on disk before the question is answered.
  EXPECT_EQ(app.layout.screen, Screen::Motion);
  EXPECT_TRUE(stdfs::exists(home_.path() / "clip" / "motion.project.json"));
}

TEST(NewVideoChoices, LabelsInTheirListedOrder) {
  std::vector<std::string> kinds, formats;
  for (const auto& k : video_kind_choices()) kinds.push_back(k.label);
  for (const auto& f : video_format_choices()) formats.push_back(f.label);
  EXPECT_EQ(kinds, (std::vector<std::string>{"Sketch explainer", "Product tutorial", "Social short",
                                             "Presentation video"}));
  EXPECT_EQ(formats, (std::vector<std::string>{"Vertical · 1080×1920", "Horizontal · 1920×1080",
                                               "Square · 1080×1080"}));
  // Ties a label's position to its value, so reordering the labels without their values, or the
  // other way round, is noticed.
  EXPECT_EQ(video_kind_choices()[2].kind, motion::ProjectType::SocialShort);
  EXPECT_EQ(video_format_choices()[1].format, motion::VideoFormat::Horizontal);
}

}  // namespace
}  // namespace orvek::desktop
