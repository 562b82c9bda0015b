// Texts of the transcript and the composer that are computed, not drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "conversation/composer_texts.hpp"
#include "conversation/transcript_texts.hpp"

namespace orvek::desktop::conversation {
namespace {

// Pins, value by value, the strings, tones, sizes and page starts that the transcript and composer
// helpers compute from plain inputs, so no window is needed. Tests often hold a table of inputs
// with the results expected and run it through one loop, streaming the input into the failure
// message to show which row broke. They share no state and can run in any order. Strings are
// compared exactly, down to the ellipsis and double spaces, so a change of wording has to be made
// here too.
TEST(TranscriptTexts, FormatCount) {
  // The unit is chosen before rounding: 999'999 is still below a million, so it is divided by a
  // thousand and 999.999 rounds to "1000.0k" rather than becoming "1.0M". Counts below 1'000 carry
  // no decimal.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0"},          {999, "999"},           {1'000, "1.0k"},       {1'234, "1.2k"},
      {12'000, "12.0k"}, {999'949, "999.9k"},    {999'999, "1000.0k"},  {1'000'000, "1.0M"},
      {2'345'678, "2.3M"}, {2'500'000, "2.5M"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(format_count(n), text) << n;
}

TEST(TranscriptTexts, ElapsedTimeHasTwoForms) {
  // The form also depends on the unrounded time: 59.96 stays in the seconds form and rounds to
  // "60.0s", while 60 starts the minutes form. Minutes do not roll over into hours (3725 = 62 × 60
  // + 5), and a negative time reads as zero.
  const std::vector<std::pair<float, std::string>> cases = {
      {0.0f, "0.0s"}, {12.34f, "12.3s"}, {59.96f, "60.0s"}, {60.0f, "1m 00s"},
      {65.0f, "1m 05s"}, {3725.0f, "62m 05s"}, {-1.0f, "0.0s"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(format_elapsed(e), text) << e;
}

TEST(TranscriptTexts, ThinkingPhraseByElapsedTimeAndLiveText) {
  struct Case {
    float elapsed;
    bool live;
    std::string phrase;
  };
  // Upper bounds are inclusive where the rows touch them: 12.0 keeps the earlier phrase and 12.1
  // gets the next. Live text has phrases at times of its own, so 3 s with it reads as 25 s without
  // it.
  const std::vector<Case> cases = {
      {0.0f, false, "Getting oriented…"},
      {5.0f, false, "Reading the request…"},
      {12.0f, false, "Sketching an approach…"},
      {12.1f, false, "Reasoning about the design…"},
      {3.0f, true, "Thinking it through…"},
      {20.0f, true, "Chewing on this…"},
      {25.0f, false, "Thinking it through…"},
      {90.0f, false, "Following the thread…"},
      {95.0f, false, "Long think in progress…"},
      {100.0f, true, "Still reasoning — this one's meaty…"},
  };
  for (const Case& c : cases) EXPECT_EQ(thinking_phrase(c.elapsed, c.live), c.phrase) << c.elapsed;
  // A text that is given wins over the phrase, whatever the time; an empty one falls back to the
  // phrase for that time.
  EXPECT_EQ(thinking_text("💭 Planning…", 40.0f, true), "💭 Planning…");
  EXPECT_EQ(thinking_text("", 0.0f, false), "Getting oriented…");
}

TEST(TranscriptTexts, ReplyClassification) {
  struct Case {
    std::string content;
    ReplyShape shape;
    Tone tone;
  };
  // One line that begins like a status but has 242 characters (244 bytes in UTF-8); its row
  // expects Markdown, so length alone can stop a reply from being a status.
  const std::string long_status = "✍ " + std::string(240, 'x');
  // The leading symbol picks the tone of a status. A line feed at the very end still leaves one
  // line, but one in the middle makes the reply Markdown, whose tone stays Weak even after a
  // status symbol.
  const std::vector<Case> cases = {
      {"✍ Writing src/main.rs", ReplyShape::Status, Tone::Weak},
      {"⛔ Stopped — over budget.", ReplyShape::Status, Tone::Error},
      {"🚫 blocked by policy", ReplyShape::Status, Tone::Error},
      {"⚠ careful", ReplyShape::Status, Tone::Warning},
      {"✅ all good", ReplyShape::Status, Tone::Success},
      {"✍ Writing\n", ReplyShape::Status, Tone::Weak},
      {long_status, ReplyShape::Markdown, Tone::Weak},
      {"✍ two\nlines", ReplyShape::Markdown, Tone::Weak},
      {"Plain ASCII start", ReplyShape::Markdown, Tone::Weak},
      {"", ReplyShape::Markdown, Tone::Weak},
  };
  for (const Case& c : cases) {
    const ReplyLook look = classify_reply(c.content);
    EXPECT_EQ(look.shape, c.shape) << c.content;
    EXPECT_EQ(look.tone, c.tone) << c.content;
  }
}

TEST(TranscriptTexts, RunOutputSectionsOpenUpToEightLines) {
  // The exit code and the stdout heading count as lines: these two and the six added below make
  // exactly eight, the most that still opens by itself.
  std::string eight = "exit code: 1\n--- stdout ---\n";
  for (int i = 0; i < 6; ++i) eight += "FAILED test_" + std::to_string(i) + "\n";
  const std::string nine = eight + "one more\n";
  const ReplyLook open = classify_reply(eight);
  const ReplyLook closed = classify_reply(nine);
  ASSERT_EQ(open.shape, ReplyShape::RunOutput);
  EXPECT_TRUE(open.open);
  EXPECT_EQ(closed.shape, ReplyShape::RunOutput);
  EXPECT_FALSE(closed.open);
  EXPECT_TRUE(open.title.starts_with("❌  ") || open.title.starts_with("•  ")) << open.title;
  // A status-looking line that is run output is drawn as run output.
  EXPECT_EQ(classify_reply("✅ PASS 3 tests").shape, ReplyShape::RunOutput);
}

TEST(TranscriptTexts, RunNoticeNumbers) {
  EXPECT_EQ(run_numbers_line({.files = 1, .lines = 1, .cost = 0, .seconds = 4.3f}), "1 file   ·   1 lines   ·   4.3s");
  // Count and time take the same forms as format_count and format_elapsed, and the cost has four
  // decimals. A cost of zero, as in the call above, drops its part together with the separator.
  EXPECT_EQ(run_numbers_line({.files = 0, .lines = 1'500, .cost = 0.01234, .seconds = 65}),
            "0 files   ·   1.5k lines   ·   1m 05s   ·   $0.0123");
  EXPECT_EQ(run_notice_title({.finished = true}), "✅  Run complete");
  EXPECT_EQ(run_notice_title({.finished = false}), "⏸  Paused — Continue to resume");
}

// A page of a long transcript: its latest messages up to the page's count,
// fewer where their text is long, and always at least one message however
// long it is; pages taken one before another reach the first message.
TEST(TranscriptTexts, TranscriptPages) {
  // Each message is made of one-byte letters, so a size in the table is exactly the length of its
  // text in bytes.
  auto of_sizes = [](std::vector<std::size_t> sizes) {
    std::vector<protocol::ChatMessage> out;
    for (std::size_t n : sizes) out.push_back({"assistant", std::string(n, 'x')});
    return out;
  };
  // Just over a third of the byte limit, so three such messages exceed it even though the division
  // rounds down, while two leave room for a small one.
  const std::size_t big = kTranscriptPageBytes / 3 + 1;
  // A page covers the messages from start up to but not including end, so the start of one page
  // serves as the end of the page before it.
  struct Case {
    std::vector<std::size_t> sizes;
    std::size_t end;
    std::size_t start;
  };
  const std::vector<Case> cases = {
      {{}, 0, 0},
      {{5, 5, 5}, 3, 0},
      {{5, 5, 5}, 2, 0},
      {std::vector<std::size_t>(100, 10), 100, 100 - kTranscriptPage},
      {std::vector<std::size_t>(100, 10), 30, 0},
      {std::vector<std::size_t>(100, 10), 1000, 100 - kTranscriptPage},  // past the end: the last page
      {{5, big, big, big, 5}, 5, 2},                                     // three fit, a fourth long one not
      {{5, 10 * kTranscriptPageBytes, 5}, 2, 1},                         // one however long
      {{5, 10 * kTranscriptPageBytes, 5}, 3, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(transcript_page_start(of_sizes(c.sizes), c.end), c.start) << c.end;

  // These messages must be short enough for a full page to stay within the byte limit; otherwise
  // the number of pages expected below, which rests on the message count alone, would be too low.
  const auto many = of_sizes(std::vector<std::size_t>(1000, 3000));
  std::size_t end = many.size();
  std::size_t pages = 0;
  while (end > 0) {
    const std::size_t start = transcript_page_start(many, end);
    // Each step has to move towards the first message; a start equal to end would keep this loop
    // running forever.
    ASSERT_LT(start, end);
    end = start;
    ++pages;
  }
  // Division rounded up, for a last page that is not full: with pages of 60, 1059 / 60 gives 17,
  // which is 16 full pages and one of 40.
  EXPECT_EQ(pages, (1000 + kTranscriptPage - 1) / kTranscriptPage);
  EXPECT_EQ(earlier_messages_text(1), "Show earlier messages (1 more)");
  EXPECT_EQ(earlier_messages_text(5960), "Show earlier messages (5960 more)");
}

TEST(ComposerTexts, ComposeHeightIsClampedWithADefault) {
  // Zero or less means no usable stored height and gives the default of 196, not the minimum;
  // other values are held between 96 and 460.
  const std::vector<std::pair<float, float>> cases = {
      {0, 196}, {-5, 196}, {50, 96}, {96, 96}, {300, 300}, {460, 460}, {900, 460},
  };
  for (const auto& [stored, shown] : cases) EXPECT_EQ(compose_height(stored), shown) << stored;
}

TEST(ComposerTexts, NarrowLayoutHintsAndButtons) {
  EXPECT_TRUE(is_narrow(379));
  EXPECT_FALSE(is_narrow(380));
  // The first argument selects the building words, the second the narrow form, which leaves out
  // the key hints.
  EXPECT_EQ(composer_hint(false, false), "Message…  (Enter to send, Shift+Enter for a new line)");
  EXPECT_EQ(composer_hint(false, true), "Message…");
  EXPECT_EQ(composer_hint(true, false), "Describe what to build…  (Enter to send, Shift+Enter for a new line)");
  EXPECT_EQ(composer_hint(true, true), "Build…");
  EXPECT_EQ(send_button_label(true), "Build");
  EXPECT_EQ(send_button_label(false), "Send");
  // At 400 the box is 86 narrower than the space given; at 100 that would leave 14, so the lower
  // bound of 90 applies.
  EXPECT_EQ(composer_box_width(400, 8), 314);
  EXPECT_EQ(composer_box_width(100, 8), 90);
  EXPECT_TRUE(notice_wants_allowance_hint("You reached the daily limit of your plan"));
  EXPECT_FALSE(notice_wants_allowance_hint("Daily Limit"));
  // A retry needs both a text to send again and a false second argument.
  EXPECT_FALSE(retry_offered("", false));
  EXPECT_FALSE(retry_offered("again", true));
  EXPECT_TRUE(retry_offered("again", false));
}

TEST(ComposerTexts, AttachmentNamesAreCutByCharacters) {
  // The ellipsis counts towards the limit of 22 characters. "é" takes two bytes, so cutting after
  // 21 bytes would split the eleventh one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/tmp/abcdefghijklmnopqrstuv", "abcdefghijklmnopqrstuv"},     // 22: whole
      {"/tmp/abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrstu…"},    // 23: 21 and "…"
      {"/tmp/éééééééééééééééééééééééé", "ééééééééééééééééééééé…"},  // cut between characters
      {"/tmp/", "/tmp/"},                                            // no file name: the whole path
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(attachment_shown_name(path), shown) << path;
  EXPECT_EQ(attachment_tooltip("/a/shot.png", session::AttachmentKind::Image), "/a/shot.png\nsent to the model as an image");
  EXPECT_EQ(attachment_icon(session::AttachmentKind::Document), "📄");
  EXPECT_EQ(attachment_explanation(session::AttachmentKind::Unsupported), "unsupported file type — it will be skipped");
}

TEST(ComposerTexts, ThumbnailsFitTheBox) {
  // One scale serves both sides and the tighter side of a 240 by 150 box decides it, so small
  // images grow: 10 by 10 is scaled by 15. For 10000 by 1 the height would come to 0.024 and is
  // raised to 1.
  EXPECT_EQ(thumbnail_size(10, 10), (std::pair<std::uint32_t, std::uint32_t>{150, 150}));
  EXPECT_EQ(thumbnail_size(2400, 300), (std::pair<std::uint32_t, std::uint32_t>{240, 30}));
  EXPECT_EQ(thumbnail_size(10000, 1), (std::pair<std::uint32_t, std::uint32_t>{240, 1}));
}

TEST(ComposerTexts, ContextLineColoursAndParts) {
  const std::vector<std::pair<std::uint64_t, Tone>> tones = {
      {0, Tone::Weak}, {59, Tone::Weak}, {60, Tone::Warning}, {84, Tone::Warning}, {85, Tone::Error}, {100, Tone::Error}};
  for (const auto& [percent, tone] : tones) EXPECT_EQ(context_tone(percent), tone) << percent;
  // A window of size zero gives 0 percent instead of a division by zero.
  EXPECT_EQ(context_percent(50, 0), 0u);
  EXPECT_EQ(context_percent(85'000, 100'000), 85u);
  // Used times 100 does not fit in 64 bits here; the result expected is the largest value divided
  // by the window, not a hundred times that, and it is not capped at 100.
  EXPECT_EQ(context_percent(std::numeric_limits<std::uint64_t>::max(), 200'000),
            std::numeric_limits<std::uint64_t>::max() / 200'000);
  // The percentage is rounded down: 123'400 / 200'000 is about 0.6 and shows as 0%.
  EXPECT_EQ(context_text(1'234, 200'000, 0), "context 1.2k / 200.0k (0%)");
  // The cached and cost labels bring their own leading separator, so an empty label leaves no
  // stray dot behind.
  EXPECT_EQ(session_text(12'000, 800, cached_label(5'000), cost_label(0.5, true)),
            "session 12.0k in · 800 out · 5.0k cached · $0.5000");
  EXPECT_EQ(cost_label(0, false), " · $ n/a");
  EXPECT_EQ(cost_label(0, true), "");
  EXPECT_EQ(cached_label(0), "");
  // Nine tenths of the price per million tokens is saved: 3.0 × 0.9 = 2.7. Without a known price
  // the saving is 0.
  EXPECT_DOUBLE_EQ(cache_saving(1'000'000, 3.0), 2.7);
  EXPECT_EQ(cache_saving(1'000'000, std::nullopt), 0);
  EXPECT_EQ(cache_saved_text(2.7), "cache saved ~$2.7000");
  EXPECT_EQ(last_request_text(1'500, 20), "last 1.5k / 20");
}

TEST(ComposerTexts, BudgetReasonsAndLine) {
  struct Case {
    config::Budget budget;
    double cost;
    double today;
    std::optional<std::string> reason;
  };
  // A limit of zero or less counts as none, and spending exactly the limit already reaches it.
  // When both limits are reached, the session's reason is the one given.
  const std::vector<Case> cases = {
      {{}, 100, 100, std::nullopt},
      {{.session_limit = 0.0}, 5, 0, std::nullopt},
      {{.session_limit = 5.0}, 4.99, 0, std::nullopt},
      {{.session_limit = 5.0}, 5, 0,
       "session budget of $5.00 reached ($5.00 spent) — raise it in Settings or start a New chat"},
      {{.daily_limit = 2.0}, 0, 2.5, "daily budget of $2.00 reached ($2.50 today) — raise it in Settings"},
      {{.session_limit = 1.0, .daily_limit = 1.0}, 3, 3,
       "session budget of $1.00 reached ($3.00 spent) — raise it in Settings or start a New chat"},
      {{.session_limit = -1.0, .daily_limit = 1.0}, 3, 0.5, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(budget_reason(c.budget, c.cost, c.today), c.reason);
  // Only limits that are set appear in the line, and with none there is no line at all.
  EXPECT_EQ(budget_line({}, 1, 1), std::nullopt);
  EXPECT_EQ(budget_line({.daily_limit = 10.0}, 1, 2), "Budget: today $2.00 / $10.00");
  EXPECT_EQ(budget_line({.session_limit = 5.0, .daily_limit = 10.0}, 1, 2),
            "Budget: session $1.00 / $5.00 · today $2.00 / $10.00");
  EXPECT_EQ(agent_notice("/w", true),
            "Agent mode: files will be written into /w  ·  continuing this project (New chat to start fresh)");
  EXPECT_EQ(agent_notice("/p", false), "Agent mode: files will be written into /p");
}

}  // namespace
}  // namespace orvek::desktop::conversation
