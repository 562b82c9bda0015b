/*
 * Turns agent events into terminal output while a run is going, and sums the run up when it ends.
 * render_run_event prints lines, moves the status line and collects counts in RunView;
 * print_run_end later reports those counts through run_end_details. render_chat_event is the
 * plainer path for chat, with no status line and with code-block state that lasts across events.
 * Event text is stripped of control sequences before it is printed, and styling is added
 * afterwards so that it survives.
 */
#include "run_render.hpp"

#include <cstdio>
#include <type_traits>

#include "agent/run_summary.hpp"
#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "markdown.hpp"

namespace orvek::console {

namespace {

constexpr std::string_view kThinking = "thinking";

// Empties the stored status text as well, so an earlier activity or file name does not linger in
// the view.
void set_thinking(RunView& view) {
  view.status_text.clear();
  view.terminal->set_status(std::string(kThinking));
}

std::string count_text(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

// Skips leading symbols up to the first letter or digit, so `→ reading a.cpp` shows as `reading
// a.cpp`. A line with no letter or digit at all is kept whole, trimmed, rather than giving an
// empty status.
std::string activity_status(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t length = 1;
    const char32_t cp = utf8::decode_at(line, pos, &length);
    if (utf8::is_letter_or_digit(cp)) break;
    // A decoded length of 0 still moves one byte, or the loop would not end.
    pos += length == 0 ? 1 : length;
  }
  std::string rest(utf8::trim(line.substr(pos)));
  if (rest.empty()) return std::string(utf8::trim(line));
  return rest;
}

void render_run_event(RunView& view, const protocol::AgentEvent& event) {
  Terminal& term = *view.terminal;
  const bool color = term.color();
  const bool tc = term.truecolor();
  // The branch for an event type is chosen at compile time; a type without a branch prints nothing
  // and changes nothing.
  std::visit(
      [&](const auto& ev) {
        using E = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<E, protocol::event::Text>) {
          const std::string text = strip_control_sequences(ev.text);
          // The marker is looked for in the raw text. When it is there but no summary can be made,
          // control falls through to the ordinary Markdown path below.
          if (agent::is_run_output_marker(ev.text)) {
            if (auto summary = agent::summarize_run_output(ev.text)) {
              const std::string line = strip_control_sequences(summary->text);
              if (summary->tone == agent::SummaryTone::Pass) {
                term.print_line("  " + green(color, tc, "✔ " + line));
              } else if (summary->tone == agent::SummaryTone::Fail) {
                term.print_line("  " + red(color, tc, "✘ " + line));
                const auto lines = split_lines(text);
                // Shows at most the last 12 lines of a failed output: with 30 lines, `from` is 18
                // and indexes 18 to 29 are printed. The size test keeps the unsigned subtraction
                // from wrapping on shorter output.
                const std::size_t from = lines.size() > 12 ? lines.size() - 12 : 0;
                for (std::size_t i = from; i < lines.size(); ++i) term.print_line("    " + dim(color, lines[i]));
              } else {
                term.print_line("  " + dim(color, line));
              }
              // Returning here means a summarized output does not replace last_text.
              set_thinking(view);
              return;
            }
          }
          term.print_line("");
          // Starts fresh for each Text event, so a code block left open in one message does not
          // carry over to the next.
          bool in_code = false;
          for (const auto line : split_lines(text)) {
            if (auto rendered = render_markdown(line, in_code, color, tc)) term.print_line("  " + *rendered);
          }
          // Keeps the text as received, control sequences included, so it needs stripping before
          // it is printed.
          view.last_text = ev.text;
          set_thinking(view);
        } else if constexpr (std::is_same_v<E, protocol::event::Activity>) {
          const std::string line = strip_control_sequences(ev.text);
          std::string styled;
          if (line.starts_with("⛔") || line.starts_with("🚫")) {
            styled = red(color, tc, line);
          } else if (line.starts_with("⚠")) {
            styled = yellow(color, tc, line);
          } else {
            styled = dim(color, line);
          }
          term.print_line("  " + styled);
          // Counts each activity line, the red and yellow ones included.
          ++view.lookups;
          view.status_text = activity_status(line);
          term.set_status(view.status_text);
        } else if constexpr (std::is_same_v<E, protocol::event::FileWritten>) {
          view.written_files.insert(ev.path);
          term.print_line("  " + accent(color, tc, "✍") + " " + bold(color, strip_control_sequences(ev.path)));
          set_thinking(view);
        } else if constexpr (std::is_same_v<E, protocol::event::FilePreview>) {
          // A preview only changes the status; the path joins written_files when FileWritten
          // arrives.
          view.status_text = "writing " + strip_control_sequences(ev.path);
          term.set_status(view.status_text);
        } else if constexpr (std::is_same_v<E, protocol::event::PlanUpdate>) {
          std::uint64_t done = 0;
          std::string title;
          bool found_active = false;
          for (const auto& step : ev.plan.steps) {
            if (step.status == protocol::PlanStatus::Done) ++done;
            // Only the first active step supplies the title. The flag, not the title, marks it as
            // found, so an empty title there is not replaced by a later step's.
            if (!found_active && step.status == protocol::PlanStatus::Active) {
              found_active = true;
              title = step.title;
            }
          }
          const std::uint64_t total = ev.plan.steps.size();
          // Two Done steps out of five give `2/5`, which run_end_details later reports as `plan
          // 2/5`. Each update replaces the one before.
          view.plan_progress = std::to_string(done) + "/" + std::to_string(total);
          std::string line = "  " + accent(color, tc, "≡") + " " + usage_bar(done, total) + " " + view.plan_progress;
          if (!title.empty()) line += "  " + cyan(color, strip_control_sequences(title));
          term.print_line(line);
          set_thinking(view);
        } else if constexpr (std::is_same_v<E, protocol::event::Streaming>) {
          view.status_text = strip_control_sequences(ev.text);
          term.set_status(view.status_text);
        } else if constexpr (std::is_same_v<E, protocol::event::GmailDraft>) {
          term.print_line("  " + accent(color, tc, "📝") + " draft ready");
          view.draft = ev.draft;
        }
      },
      event);
}

void render_chat_event(ChatView& view, const protocol::AgentEvent& event) {
  Terminal& term = *view.terminal;
  const bool color = term.color();
  if (const auto* text = std::get_if<protocol::event::Text>(&event)) {
    view.buffer += strip_control_sequences(text->text);
    // The added newline ends each event's text, so the texts of two events do not join on one
    // line.
    view.buffer += '\n';
    // The text moves into a local that lives through the loop, and the clear gives the moved-from
    // buffer a known empty state.
    const std::string taken = std::move(view.buffer);
    view.buffer.clear();
    for (const auto line : split_lines(taken)) {
      // The flag is reached through a pointer and not reset here, so a code block opened in one
      // event is still open in the next.
      if (auto rendered = render_markdown(line, *view.in_code_block, color, term.truecolor()))
        term.print_line(*rendered);
    }
  } else if (const auto* activity = std::get_if<protocol::event::Activity>(&event)) {
    term.print_line("  " + dim(color, strip_control_sequences(activity->text)));
  }
}

std::vector<std::string> run_end_details(const RunView& view, double elapsed_seconds, double cost) {
  std::vector<std::string> details;
  const std::uint64_t files = view.written_files.size();
  if (files > 0) details.push_back(count_text(files, "file", "files"));
  if (view.lookups > 0) details.push_back(count_text(view.lookups, "lookup", "lookups"));
  if (files == 0 && view.lookups == 0) details.emplace_back("nothing changed");
  if (!view.plan_progress.empty()) details.push_back("plan " + view.plan_progress);
  details.push_back(format_elapsed(elapsed_seconds));
  // A cost of zero or less is left out; 0.0123 prints as `$0.0123`.
  if (cost > 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "$%.4f", cost);
    details.emplace_back(buf);
  }
  return details;
}

void print_run_end(RunView& view, bool ok, bool paused, double cost) {
  // Stopped before the closing lines are printed, so the spinner is not still running while they
  // are written.
  view.spinner.stop();
  Terminal& term = *view.terminal;
  const bool color = term.color();
  const bool tc = term.truecolor();
  std::string headline;
  // `paused` is tested first and wins over `ok`, whatever its value.
  if (paused) {
    headline = yellow(color, tc, "⏸ paused — /continue to resume");
  } else if (ok) {
    headline = green(color, tc, "✔ run complete");
  } else {
    headline = red(color, tc, "✘ run failed");
  }
  const double elapsed = std::chrono::duration<double>(SteadyClock::now() - view.started).count();
  std::string joined;
  for (const auto& d : run_end_details(view, elapsed, cost)) {
    // The separator goes before each part except the first, so the text begins like `2 files · 1
    // lookup · plan 3/4`.
    if (!joined.empty()) joined += " · ";
    joined += d;
  }
  term.print_line("  " + headline + "   " + dim(color, joined));
  term.print_line("");
}

}  // namespace orvek::console
