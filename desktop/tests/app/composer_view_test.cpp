/*
 * Builds what the composer shows from plain data: the budget line from a conversation state's caps
 * and costs, and one chip for each attachment path, in the order given. The budget cases need no
 * files, while the chips read real ones from a temporary folder.
 */
#include "app/composer_view.hpp"

#include <gtest/gtest.h>

#include <string>

#include "session/attachments.hpp"
#include "support/temp_dir.hpp"

namespace orvek::desktop {
namespace {

namespace conv = conversation;

TEST(ComposerView, TheBudgetLineTurnsRedOnceACapIsReached) {
  struct Case {
    const char* what;
    std::optional<double> session_limit, daily_limit;
    double session_cost, spent_today;
    std::optional<std::string> text;
    conv::Tone tone;
  };
  // Reaching a cap counts as well as passing it: $5.00 of $5.00 is already an error, as is $12.00
  // of $10.00. With one cap set, the other half of the line and its dot are left out.
  const Case cases[] = {
      {"no cap: no line", std::nullopt, std::nullopt, 9, 9, std::nullopt, conv::Tone::Weak},
      {"under both caps", 5.0, 10.0, 1, 2, "Budget: session $1.00 / $5.00 · today $2.00 / $10.00", conv::Tone::Weak},
      {"the session cap reached", 5.0, std::nullopt, 5, 0, "Budget: session $5.00 / $5.00", conv::Tone::Error},
      {"the daily cap passed", std::nullopt, 10.0, 0, 12, "Budget: today $12.00 / $10.00", conv::Tone::Error},
  };
  for (const Case& c : cases) {
    conv::ConversationState state;
    state.settings.budget.session_limit = c.session_limit;
    state.settings.budget.daily_limit = c.daily_limit;
    state.session_cost = c.session_cost;
    state.spent_today = c.spent_today;
    const std::optional<ComposerBudget> line = composer_budget(state);
    // This is an assertion because the lines below dereference both optionals.
    ASSERT_EQ(line.has_value(), c.text.has_value()) << c.what;
    if (!line) continue;
    EXPECT_EQ(line->text, *c.text) << c.what;
    EXPECT_EQ(line->tone, c.tone) << c.what;
  }
}

TEST(ComposerView, ChipsNameEachAttachmentAndReadOnlyPicturesThatMayBeSent) {
  const test::TempDir dir;
  // These bytes are no valid PNG, yet they come back unchanged as the chip's picture, so the chip
  // carries the file's content undecoded.
  const std::filesystem::path shot = dir.write("shot.png", "\x89PNG not really");
  const std::filesystem::path notes = dir.write("notes.txt", "hello");
  // One byte over the limit is the smallest size that must be refused.
  const std::filesystem::path huge = dir.write("huge.png", std::string(session::kImageAttachmentLimit + 1, 'x'));
  // The file is never written; only its path is given.
  const std::filesystem::path gone = dir / "gone.jpg";

  const std::vector<AttachmentChip> chips = attachment_chips({shot, notes, huge, gone});
  ASSERT_EQ(chips.size(), 4u);
  EXPECT_EQ(chips[0].picture, std::optional<std::string>("\x89PNG not really"));
  EXPECT_NE(chips[0].label.find("shot.png"), std::string::npos);
  EXPECT_EQ(chips[0].tooltip, conv::attachment_tooltip(shot, session::AttachmentKind::Image));
  EXPECT_FALSE(chips[1].picture) << "a document has no thumbnail";
  EXPECT_NE(chips[1].label.find("notes.txt"), std::string::npos);
  EXPECT_NE(chips[0].label, chips[1].label);
  EXPECT_FALSE(chips[2].picture) << "a picture too large to send is not read";
  EXPECT_FALSE(chips[3].picture) << "a picture that is gone shows its name alone";
  EXPECT_NE(chips[3].label.find("gone.jpg"), std::string::npos);
}

}  // namespace
}  // namespace orvek::desktop
