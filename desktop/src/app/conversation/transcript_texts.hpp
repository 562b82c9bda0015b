#pragma once
// What the transcript shows besides the replies' markdown: how a reply is
// drawn (run output, one-line status or markdown), the thinking line's
// phrase and timer, the run notice under the last reply, and the compact
// counts that the composer's usage line shares.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/run_summary.hpp"
#include "protocol/conversation.hpp"

namespace orvek::desktop::conversation {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kAccent{220, 141, 31};
inline constexpr Rgb kRed{220, 100, 100};
inline constexpr Rgb kOrange{220, 150, 80};
inline constexpr Rgb kGreen{90, 190, 110};
inline constexpr Rgb kUserName{120, 170, 255};

// Colours that depend on the theme are named, not given.
enum class Tone { Weak, Error, Warning, Success };

inline constexpr std::string_view kEmptyTranscriptHint =
    "Ask about your project, or anything else. Turn on “Include project context” below to attach the most relevant "
    "files to your question.";
inline constexpr std::string_view kYouLabel = "🧑 You";
inline constexpr std::string_view kFinishedTitle = "✅  Run complete";
inline constexpr std::string_view kPausedTitle = "⏸  Paused — Continue to resume";
inline constexpr std::string_view kAllCodeStatus = "That reply is all code — there is nothing to read out.";
inline constexpr std::string_view kNoVoiceStatus = "No voice installed yet. In the terminal: /voice add alba.";
inline constexpr std::string_view kReadingStatus = "Reading…";

// "999", "1.2k", "1000.0k", "2.3M": tenths rounded to the nearest.
std::string format_count(std::uint64_t n);

// "12.3s" below a minute, else "1m 05s" (no hours).
std::string format_elapsed(float seconds);

// The thinking line's text when the run has no status of its own: a phrase
// of the early, middle or late list, changing every 5 seconds.
std::string_view thinking_phrase(float elapsed, bool live_text_present);

// The text of the thinking line: the run's status when it has one.
std::string_view thinking_text(std::string_view run_status, float elapsed, bool live_text_present);

// How the transcript draws a reply.
enum class ReplyShape { RunOutput, Status, Markdown };
struct ReplyLook {
  ReplyShape shape = ReplyShape::Markdown;
  Tone tone = Tone::Weak;
  // RunOutput: "✅", "❌" or "•", two blanks and the summary line; and
  // whether its section starts open (8 lines or fewer).
  std::string title;
  bool open = true;
};
ReplyLook classify_reply(std::string_view content);

// The transcript builds a long conversation a page at a time: its latest
// messages when it is taken up, and the page before the earliest built at
// each request, so that the window never stops to draw thousands of
// messages. A page holds up to this many messages and, past its first,
// up to this much text.
inline constexpr std::size_t kTranscriptPage = 40;
inline constexpr std::size_t kTranscriptPageBytes = 256 * 1024;

// Where the page of `transcript` that ends before message `end` starts.
std::size_t transcript_page_start(const std::vector<protocol::ChatMessage>& transcript, std::size_t end);

// The button above the earliest message built, `hidden` messages before it:
// "Show earlier messages (1 more)".
std::string earlier_messages_text(std::size_t hidden);

// A finished or paused run's numbers, as the run notice shows them.
struct RunSummary {
  std::uint64_t files = 0;
  std::uint64_t lines = 0;
  double cost = 0;
  float seconds = 0;
  bool finished = true;
  bool operator==(const RunSummary&) const = default;
};

// "1 file   ·   12 lines   ·   4.3s" with "   ·   $0.0123" when it cost anything.
std::string run_numbers_line(const RunSummary& summary);
std::string_view run_notice_title(const RunSummary& summary);
Tone run_notice_tone(const RunSummary& summary);

}  // namespace orvek::desktop::conversation
