/*
 * Checks the terminal layer without a real terminal: column and colour decisions, the texts of the
 * status line, how that line is drawn and erased around printed lines, the prompt, and the removal
 * of control sequences. Most drawing tests give a Terminal the callbacks of a fake screen, move
 * its clock by hand and compare the bytes written. The last test uses the real clock and a 5 ms
 * tick, so that the spinner thread itself does the drawing.
 */
#include "terminal.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "display_width.hpp"
#include "support/eventually.hpp"

using namespace orvek::console;
using namespace std::chrono_literals;

namespace {

// The callbacks from io() capture this, so the screen must stay where it is and outlive the
// Terminal using them. The tests declare it before the Terminal, which makes it the last to be
// destroyed.
struct FakeScreen {
  std::string written;
  SteadyClock::time_point now{};
  unsigned width = 100;
  TerminalIo io() {
    // The spinner thread never ticks on its own here: the tests drive it with tick().
    return {[this](std::string_view s) { written += s; }, [] {}, [this] { return now; }, [this] { return width; },
            std::chrono::hours(1)};
  }
};

}  // namespace

TEST(TerminalWidth, ColumnsRule) {
  // The smallest width shown to be accepted is 21. At 20, as with text, a negative number, an
  // overflowing one or no value, the answer is 100; a leading plus is allowed.
  const std::pair<const char*, unsigned> cases[] = {
      {nullptr, 100}, {"20", 100}, {"abc", 100}, {"+80", 80}, {"21", 21}, {"", 100}, {"-30", 100}, {"99999999999", 100},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(parse_columns(value), want) << (value ? value : "(unset)");
}

// Here an unusable value gives no result instead of 100, so a caller can tell it from a real
// setting.
TEST(TerminalWidth, ColumnsFromTheEnvironmentOnlyWhenUsable) {
  EXPECT_EQ(columns_from_env("+80"), 80u);
  EXPECT_EQ(columns_from_env("21"), 21u);
  for (const char* unusable : {"20", "abc", "", "-30", "99999999999"})
    EXPECT_FALSE(columns_from_env(unusable)) << unusable;
  EXPECT_FALSE(columns_from_env(nullptr));
}

TEST(ColorDecision, EnvironmentOrder) {
  auto decide = [](std::map<std::string, std::string> env, bool tty) {
    // A null pointer stands for an unset variable and an empty string for one that is set but
    // empty. The returned pointers point into env, which lives until decide_color has returned.
    return decide_color(
        [&](const char* name) -> const char* {
          auto it = env.find(name);
          return it == env.end() ? nullptr : it->second.c_str();
        },
        tty);
  };
  // NO_COLOR counts even when empty, and it wins over both FORCE_COLOR and a terminal.
  EXPECT_FALSE(decide({{"NO_COLOR", ""}, {"FORCE_COLOR", "1"}}, true));
  EXPECT_TRUE(decide({{"FORCE_COLOR", ""}}, false));
  EXPECT_TRUE(decide({{"CLICOLOR_FORCE", "1"}, {"TERM", "dumb"}}, false));
  EXPECT_FALSE(decide({{"TERM", "dumb"}}, true));
  EXPECT_TRUE(decide({}, true));
  EXPECT_FALSE(decide({}, false));
}

TEST(StatusLine, ElapsedAndBar) {
  EXPECT_EQ(format_elapsed(0.4), "0.4s");
  // The form is chosen before rounding: 59.96 is below 60, so it stays in seconds and rounds up to
  // 60.0s instead of turning into 1m 00s.
  EXPECT_EQ(format_elapsed(59.96), "60.0s");
  EXPECT_EQ(format_elapsed(60.0), "1m 00s");
  EXPECT_EQ(format_elapsed(125.5), "2m 05s");
  // 760.9 is 12 * 60 + 40.9, and from a minute upwards the fraction is dropped, not rounded.
  EXPECT_EQ(format_elapsed(760.9), "12m 40s");
  EXPECT_EQ(usage_bar(0, 0), "\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591");
  // One in a thousand would round to no cells, yet any use shown here fills at least one. Use
  // above the limit, as in the next case, stops at ten.
  EXPECT_EQ(usage_bar(1, 1000), "\u2588\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591");
  EXPECT_EQ(usage_bar(25, 10), "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588");
}

TEST(StatusLine, DrawsWithSuffixesAndFitsTheWidth) {
  FakeScreen screen;
  Terminal term(true, screen.io());
  const auto t0 = screen.now;
  auto spinner = term.start_spinner();
  // Anything drawn by the start is dropped, so the comparison below sees just the redraw made by
  // set_status.
  screen.written.clear();
  screen.now = t0 + 1230ms;
  term.set_status("reading files");  // new text: the quiet counter starts here
  EXPECT_EQ(screen.written,
            "\r\x1b[2K\x1b[38;2;220;141;31m\u280B\x1b[0m \x1b[2m1.2s\x1b[0m  \x1b[2mreading files\x1b[0m");

  screen.written.clear();
  // The quiet counter stands at 4.9 s here and must stay hidden; at exactly 5 s it appears, and at
  // 45 s the ctrl-c hint is there too.
  screen.now = t0 + 1230ms + 4900ms;
  term.set_status("reading files");  // same text keeps the counter
  EXPECT_EQ(screen.written.find("\u00B7"), std::string::npos);
  screen.written.clear();
  screen.now = t0 + 1230ms + 5000ms;
  term.set_status("reading files");
  EXPECT_NE(screen.written.find("reading files \u00B7 5.0s\x1b[0m"), std::string::npos) << screen.written;
  screen.written.clear();
  screen.now = t0 + 1230ms + 45000ms;
  term.set_status("reading files");
  EXPECT_NE(screen.written.find(" \u00B7 45.0s \u00B7 ctrl-c to stop"), std::string::npos) << screen.written;

  // Width 30 and an elapsed text of 5 characters leave 20 for the body.
  screen.width = 30;
  // The clock goes back so that the elapsed text is 12.3s. The new text restarts the quiet
  // counter, so no suffix takes room, and the 26 letters are cut to 19 plus the ellipsis, which
  // makes 20.
  screen.now = t0 + 12300ms;
  term.set_status("abcdefghijklmnopqrstuvwxyz");
  screen.written.clear();
  term.set_status("abcdefghijklmnopqrstuvwxyz");
  EXPECT_NE(screen.written.find("\x1b[2mabcdefghijklmnopqrs\u2026\x1b[0m"), std::string::npos) << screen.written;

  // print_line erases, prints, redraws; stopping erases.
  screen.written.clear();
  term.print_line("hello");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(screen.written.rfind("\r\x1b[2Khello\n\r\x1b[2K", 0), 0u) << screen.written;
  spinner.stop();
  screen.written.clear();
  term.print_line("after");
  EXPECT_EQ(screen.written, "after\n");
}

// One column too many and the line wraps, so its erase leaves the first row
// behind at every redraw: the line is measured in columns, wide characters
// and emoji as two, and stays one column short of the width.
TEST(StatusLine, NeverReachesTheLastColumn) {
  const std::string bodies[] = {
      "abcdefghijklmnopqrstuvwxyz0123456789",
      "中文的状态行中文的状态行中文的状",
      "writing 🚀🚀🚀🚀🚀🚀🚀🚀🚀 done",
      "✍️✍️✍️✍️✍️✍️✍️✍️✍️✍️",
      "line one\nline two\tand a tab after which more text follows",
  };
  for (const unsigned width : {12u, 21u, 30u, 80u}) {
    for (const std::string& body : bodies) {
      FakeScreen screen;
      screen.width = width;
      Terminal term(true, screen.io());
      auto spinner = term.start_spinner();
      screen.now += 12300ms;
      term.set_status(body + body);
      // The last erase marks the start of the final redraw; its five bytes are the carriage
      // return, the escape and "[2K".
      const std::string drawn = screen.written.substr(screen.written.rfind("\r\x1b[2K") + 5);
      EXPECT_LT(display_width(drawn), width) << width << " " << body;
      EXPECT_EQ(drawn.find('\n'), std::string::npos) << body;
      EXPECT_EQ(drawn.find('\t'), std::string::npos) << body;
    }
  }
}

TEST(StatusLine, PausedLineDrawsNothingAndColourOffNeverEscapes) {
  FakeScreen screen;
  Terminal term(true, screen.io());
  auto spinner = term.start_spinner();
  term.pause_status_line();
  screen.written.clear();
  term.tick();
  // A paused line is not on the screen, so print_line writes the text alone, without erasing or
  // redrawing.
  term.print_line("x");
  EXPECT_EQ(screen.written, "x\n");
  spinner.stop();

  FakeScreen plain;
  Terminal off(false, plain.io());
  auto s2 = off.start_spinner();
  off.set_status("busy");
  off.print_line(bold(off.color(), "text"));
  s2.stop();
  EXPECT_EQ(plain.written, "text\n");
}

TEST(PromptLine, WithoutEditorEmptyAnswerGivesInitial) {
  // The carriage return is taken off with the line feed, so this answer counts as empty. End of
  // input gives the initial text as well, whereas an interrupted editor gives no value.
  std::istringstream empty_answer("\r\n");
  EXPECT_EQ(prompt_line(nullptr, "> ", "keep", empty_answer).value(), "keep");
  std::istringstream answer("new text\r\n");
  EXPECT_EQ(prompt_line(nullptr, "> ", "keep", answer).value(), "new text");
  std::istringstream eof("");
  EXPECT_EQ(prompt_line(nullptr, "> ", "init", eof).value(), "init");

  struct Interrupting : LineEditor {
    LineRead read_line(std::string_view, std::string_view) override { return {LineRead::Kind::Interrupted, "", ""}; }
  } editor;
  std::istringstream unused;
  EXPECT_FALSE(prompt_line(&editor, "> ", "x", unused).has_value());
}

TEST(StripControlSequences, OnlyTabAndLineFeedSurvive) {
  // Two literals are split because a hex escape takes in every hex digit that follows: "\x08c"
  // would be one escape. The check mark contains the bytes 9C and 93, so dropping bytes of the
  // 8-bit control range one by one would break it.
  const std::pair<std::string, std::string> cases[] = {
      {"plain\ttext\n", "plain\ttext\n"},
      {"\x1b[31mred\x1b[0m", "red"},
      {"\x1b[2J\x1b[Hcleared", "cleared"},
      {"\x1b]0;new title\x07ok", "ok"},
      {"\x1b]52;c;ZXZpbA==\x1b\\ok", "ok"},                 // clipboard write
      {"a\rb\x08" "c\x7f", "abc"},
      {"\xC2\x9B" "31mx", "x"},                             // 8-bit CSI
      {"caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93"},
      {"trailing\x1b", "trailing"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(strip_control_sequences(in), want);
}

TEST(StatusLine, SpinnerThreadAdvancesFramesAndStopsPromptly) {
  // The spinner thread appends while the test reads, so every access during its life needs this
  // lock.
  std::mutex mu;
  std::string written;
  TerminalIo io{[&](std::string_view s) {
                  std::lock_guard lock(mu);
                  written += s;
                },
                [] {}, [] { return SteadyClock::now(); }, [] { return 100u; }, std::chrono::milliseconds(5)};
  Terminal term(true, io);
  auto spinner = term.start_spinner();
  orvek::test::eventually([&] {
    std::lock_guard lock(mu);
    return written.find("\u2839") != std::string::npos;  // third frame reached
  });
  const auto t0 = SteadyClock::now();
  spinner.stop();
  EXPECT_LT(SteadyClock::now() - t0, 10s);
  // Taken only after stop(), because the write callback locks the same mutex and the erase on
  // stopping could not get through otherwise.
  std::lock_guard lock(mu);
  EXPECT_NE(written.find("\u2819"), std::string::npos);
  EXPECT_NE(written.find("\u2839"), std::string::npos);
  EXPECT_EQ(written.substr(written.size() - 5), "\r\x1b[2K");  // stopping erased the line
}
