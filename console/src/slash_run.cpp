/*
 * Builds the answers to the commands about the project's plan, its uncommitted changes and its
 * background servers. Each one reads the current state afresh from the project folder, keeps
 * nothing between calls and returns styled lines for the caller to print. Text from plans, git and
 * running commands is stripped of control sequences before it is shown. Only the stop command
 * changes anything.
 */
#include "slash_run.hpp"

#include <charconv>
#include <chrono>
#include <cstdlib>

#include "agent/checkpoints.hpp"
#include "agent/plan.hpp"
#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "process/background.hpp"
#include "terminal.hpp"
#include "tools/tool_text.hpp"

namespace orvek::console {

// Shows the first line only, in at most 72 characters: a line of 73 is cut to 71 plus the "…".
std::string slash_preview(std::string_view text) {
  auto nl = text.find('\n');
  auto first = utf8::trim(text.substr(0, nl));
  if (utf8::char_count(first) <= 72) return std::string(first);
  return std::string(utf8::take_chars(first, 71)) + "…";
}

std::size_t count_text_lines(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  // A last line without a newline still counts, so "a\nb" and "a\nb\n" both give 2.
  if (text.back() != '\n') ++n;
  return n;
}

std::vector<std::string> plan_lines(bool color, bool truecolor, const std::filesystem::path& project_root) {
  std::vector<std::string> out;
  auto plan = agent::load_plan(project_root);
  if (plan.steps.empty()) {
    out.push_back(dim(color, "  no plan yet"));
    return out;
  }
  std::size_t done = 0;
  // Counted before any step is printed because the total heads the list: 2 done steps out of 5
  // give "2/5" beside the bar.
  for (const auto& s : plan.steps) done += s.status == protocol::PlanStatus::Done ? 1 : 0;
  out.push_back("  " + accent(color, truecolor, "≡") + " " + usage_bar(done, plan.steps.size()) + " " +
                std::to_string(done) + "/" + std::to_string(plan.steps.size()));
  for (const auto& s : plan.steps) {
    std::string title = strip_control_sequences(s.title);
    switch (s.status) {
      case protocol::PlanStatus::Done:
        out.push_back("    " + green(color, truecolor, "✔") + " " + dim(color, title));
        break;
      case protocol::PlanStatus::Active:
        out.push_back("    " + accent(color, truecolor, "▶") + " " + bold(color, title));
        break;
      // Any status other than done or active is drawn as a step still waiting.
      default:
        out.push_back("    " + dim(color, "·") + " " + title);
    }
  }
  return out;
}

// The checks run from the most basic to the most specific: git failed, no repository, nothing
// changed. Each ends the answer early, so the summary at the end can rely on a readable repository
// with changes.
std::vector<std::string> diff_lines(bool color, bool truecolor, const std::filesystem::path& project_root) {
  std::vector<std::string> out;
  auto read = agent::uncommitted_changes(project_root);
  if (!read.ok()) {
    // A repository git cannot read is not one without changes: say so, in
    // git's words.
    out.push_back(red(color, truecolor, "  git failed, so the changes could not be read:"));
    for (std::string_view line : split_lines(read.error())) {
      out.push_back("    " + strip_control_sequences(line));
    }
    return out;
  }
  const agent::UncommittedChanges& changes = read.value();
  if (!changes.is_repo) {
    out.push_back(dim(color, "  not a git repository"));
    return out;
  }
  // The note comes before the check for changes, so it is shown even when there are none.
  if (std::string note = agent::enclosing_repository_note(changes); !note.empty()) {
    out.push_back(dim(color, "  " + strip_control_sequences(note)));
  }
  if (changes.status_lines.empty()) {
    out.push_back(dim(color, "  no uncommitted changes"));
    return out;
  }
  // The plus and minus counts come from the diff text, while the list below comes from the status
  // lines.
  auto counts = tools::count_diff_lines(changes.diff);
  out.push_back("  " + changes.summary + "  " + green(color, truecolor, "+" + std::to_string(counts.added)) + "  " +
                red(color, truecolor, "-" + std::to_string(counts.removed)));
  for (const auto& line : changes.status_lines) out.push_back(dim(color, "    " + strip_control_sequences(line)));
  return out;
}

std::vector<std::string> apps_lines(bool color, bool truecolor, const std::filesystem::path& project_root) {
  std::vector<std::string> out;
  std::string notice;
  auto apps = process::running_apps(project_root, &notice);
  // The notice is printed before the list is tested, so it is not lost when no server is left.
  if (!notice.empty()) out.push_back(dim(color, "  " + notice));
  if (apps.empty()) {
    out.push_back(dim(color, "  nothing running in the background"));
    return out;
  }
  for (const auto& app : apps) {
    out.push_back("  " + accent(color, truecolor, "▶") + " " + bold(color, "pid " + std::to_string(app.pid)) + "  " +
                  dim(color, strip_control_sequences(slash_preview(app.command))));
    if (app.url) out.push_back("      " + cyan(color, strip_control_sequences(*app.url)));
  }
  return out;
}

std::vector<std::string> stop_lines(bool color, bool truecolor, const std::filesystem::path& project_root,
                                    std::string_view arg) {
  std::vector<std::string> out;
  std::string notice;
  auto apps = process::running_apps(project_root, &notice);
  if (!notice.empty()) out.push_back(dim(color, "  " + notice));
  // This comes before the argument is looked at, so even a malformed pid gets this answer when
  // nothing runs.
  if (apps.empty()) {
    out.push_back(dim(color, "  nothing running in the background"));
    return out;
  }
  // No argument means the same as "all", and each server adds its own result line.
  if (arg.empty() || arg == "all") {
    for (const auto& app : apps) out.push_back("  " + process::stop_app_tool(project_root, app.pid));
    return out;
  }
  std::string_view digits = arg;
  // std::from_chars does not accept a leading plus, so one is removed here and "+4312" is read as
  // 4312.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint32_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  // The whole argument must be a number that fits 32 bits. "12x" and "-5" fail on the digits, a
  // lone "+" leaves nothing to read, and 4294967296 is out of range. Without these checks "12x"
  // would stop pid 12.
  if (!all_digits || ec != std::errc() || end != digits.data() + digits.size()) {
    out.push_back(red(color, truecolor, "  not a pid: " + strip_control_sequences(arg)));
    return out;
  }
  // The answer from stop_app_tool is shown as it is, whether the stop worked or not.
  out.push_back("  " + process::stop_app_tool(project_root, pid));
  return out;
}

}  // namespace orvek::console
