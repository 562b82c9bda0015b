/*
 * Turns a run's numbers, its elapsed time and a reply's text into the short strings and looks the
 * transcript shows. The functions keep no state between calls: the thinking phrase follows from
 * the elapsed time passed in, a page's start from its end. classify_reply tries run output first,
 * then a one-line status, and otherwise leaves the default markdown look.
 */
#include "transcript_texts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/utf8.hpp"
#include "reply_blocks.hpp"

namespace orvek::desktop::conversation {

namespace {

std::string printf_text(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

constexpr std::string_view kEarly[] = {"Getting oriented…", "Reading the request…", "Sketching an approach…",
                                       "Working out where to start…"};
constexpr std::string_view kMiddle[] = {"Thinking it through…", "Weighing the options…", "Reasoning about the design…",
                                        "Following the thread…", "Chewing on this…"};
constexpr std::string_view kLate[] = {"Still reasoning — this one's meaty…", "Taking its time on purpose…",
                                      "Deep in it…", "Long think in progress…"};

template <std::size_t N>
std::string_view pick(const std::string_view (&list)[N], float elapsed) {
  // Slots count from elapsed zero, not from the switch to this list: 91 seconds gives slot 18,
  // which in a list of four is index 2. With 0.0 as its first argument, std::max turns NaN into 0
  // too.
  const double slot = std::floor(std::max(0.0, static_cast<double>(elapsed)) / 5.0);
  return list[static_cast<std::uint64_t>(slot) % N];
}

}  // namespace

std::string format_count(std::uint64_t n) {
  // The unit is chosen before rounding, so 999,999 stays in thousands and reads "1000.0k".
  if (n >= 1'000'000) return printf_text("%.1fM", static_cast<double>(n) / 1'000'000.0);
  if (n >= 1'000) return printf_text("%.1fk", static_cast<double>(n) / 1'000.0);
  return std::to_string(n);
}

std::string format_elapsed(float seconds) {
  // The negated test catches NaN as well as negative values.
  if (!(seconds >= 0)) seconds = 0;
  if (seconds < 60) return printf_text("%.1fs", seconds);
  // The fraction is cut, not rounded: 65.9 becomes 65 and reads "1m 05s".
  const auto whole = static_cast<std::uint64_t>(seconds);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%llum %02llus", static_cast<unsigned long long>(whole / 60),
                static_cast<unsigned long long>(whole % 60));
  return buf;
}

std::string_view thinking_phrase(float elapsed, bool live_text_present) {
  // Tested first, so live text does not keep a run past 90 seconds in the middle list.
  if (elapsed > 90) return pick(kLate, elapsed);
  if (live_text_present || elapsed > 12) return pick(kMiddle, elapsed);
  return pick(kEarly, elapsed);
}

// The result may be a view of the caller's `run_status`, so it lasts no longer than that text.
std::string_view thinking_text(std::string_view run_status, float elapsed, bool live_text_present) {
  return run_status.empty() ? thinking_phrase(elapsed, live_text_present) : run_status;
}

ReplyLook classify_reply(std::string_view content) {
  ReplyLook look;
  if (agent::is_run_output_marker(content)) {
    // A marker that yields no summary falls through to the checks below.
    if (const auto summary = agent::summarize_run_output(content)) {
      look.shape = ReplyShape::RunOutput;
      std::string_view icon = "•";
      if (summary->tone == agent::SummaryTone::Pass) {
        icon = "✅";
        look.tone = Tone::Success;
      } else if (summary->tone == agent::SummaryTone::Fail) {
        icon = "❌";
        look.tone = Tone::Error;
      }
      look.title = std::string(icon) + "  " + summary->text;
      look.open = count_lines(content) <= 8;
      return look;
    }
  }
  // A first byte of 0x80 or more means the line starts outside ASCII, as an emoji does.
  if (content.size() < 240 && count_lines(content) == 1 && static_cast<unsigned char>(content[0]) >= 0x80) {
    look.shape = ReplyShape::Status;
    std::size_t len = 0;
    const char32_t first = utf8::decode_at(content, 0, &len);
    // Only the first code point is compared, so a variation selector after ⚠ changes nothing;
    // other symbols keep the weak tone.
    if (first == U'⛔' || first == U'🚫') {
      look.tone = Tone::Error;
    } else if (first == U'⚠') {
      look.tone = Tone::Warning;
    } else if (first == U'✅') {
      look.tone = Tone::Success;
    }
    return look;
  }
  return look;
}

std::size_t transcript_page_start(const std::vector<protocol::ChatMessage>& transcript, std::size_t end) {
  end = std::min(end, transcript.size());
  std::size_t start = end;
  std::size_t bytes = 0;
  while (start > 0 && end - start < kTranscriptPage) {
    const std::size_t size = transcript[start - 1].content.size();
    // The newest message is taken whatever its size, so a page is empty only when nothing lies
    // before `end`. After one of 100 KiB, an earlier one of 200 KiB would make 300 KiB, over the
    // 256 KiB limit, and waits for the next page.
    if (start < end && bytes + size > kTranscriptPageBytes) break;
    bytes += size;
    --start;
  }
  return start;
}

std::string earlier_messages_text(std::size_t hidden) {
  return "Show earlier messages (" + std::to_string(hidden) + " more)";
}

std::string run_numbers_line(const RunSummary& summary) {
  constexpr std::string_view kSep = "   ·   ";
  std::string line = std::to_string(summary.files) + (summary.files == 1 ? " file" : " files");
  line += kSep;
  line += format_count(summary.lines) + " lines";
  line += kSep;
  line += format_elapsed(summary.seconds);
  if (summary.cost > 0) {
    line += kSep;
    line += printf_text("$%.4f", summary.cost);
  }
  return line;
}

std::string_view run_notice_title(const RunSummary& summary) {
  return summary.finished ? kFinishedTitle : kPausedTitle;
}

Tone run_notice_tone(const RunSummary& summary) { return summary.finished ? Tone::Success : Tone::Warning; }

}  // namespace orvek::desktop::conversation
