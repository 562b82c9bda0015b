/*
 * Completes slash-command names and steps through them inside the edited line. CompletionCycle
 * saves the line and cursor once, when next starts a cycle, and show rebuilds the line from that
 * copy at each step, so shown candidates never pile up. index_ picks the candidate, with one extra
 * position for the text as typed.
 */
#include "completion.hpp"

#include <algorithm>

#include "slash.hpp"

namespace orvek::console {

Completion complete_command(std::string_view line, std::size_t cursor) {
  Completion out;
  auto typed = line.substr(0, std::min(cursor, line.size()));
  if (typed.empty() || typed.front() != '/' || typed.find(' ') != std::string_view::npos) return out;
  for (auto c : slash_candidates()) {
    if (c.size() >= typed.size() && c.substr(0, typed.size()) == typed) out.candidates.emplace_back(c);
  }
  return out;
}

std::optional<std::string> hint_command(std::string_view line, std::size_t cursor) {
  if (cursor != line.size() || line.empty() || line.front() != '/') return std::nullopt;
  for (const auto& row : kSlashCommands) {
    auto word = command_word(row);
    if (word.size() == line.size() && word == line) return "   " + std::string(row.description);
  }
  return std::nullopt;
}

void CompletionCycle::show(std::string& line, std::size_t& cursor) const {
  std::string_view shown = index_ < candidates_.size() ? std::string_view(candidates_[index_])
                                                       : std::string_view(saved_line_).substr(0, saved_cursor_);
  // Text after the cursor stays behind the candidate: "/he" with " x" after it becomes "/help x".
  std::string rest = saved_line_.substr(saved_cursor_);
  line = std::string(shown) + rest;
  cursor = shown.size();
}

bool CompletionCycle::next(std::string& line, std::size_t& cursor) {
  if (!active_) {
    auto found = source_ ? source_(line, cursor) : complete_command(line, cursor).candidates;
    if (found.empty()) return false;
    active_ = true;
    saved_line_ = line;
    saved_cursor_ = std::min(cursor, line.size());
    candidates_ = std::move(found);
    index_ = 0;
  } else {
    // With two candidates the index runs 0, 1, 2, 0, and 2 shows the typed text again.
    index_ = (index_ + 1) % (candidates_.size() + 1);
  }
  show(line, cursor);
  return true;
}

bool CompletionCycle::previous(std::string& line, std::size_t& cursor) {
  if (!active_) return false;
  // From the first candidate a step back lands on the typed text, then on the last candidate.
  index_ = index_ == 0 ? candidates_.size() : index_ - 1;
  show(line, cursor);
  return true;
}

void CompletionCycle::cancel(std::string& line, std::size_t& cursor) {
  if (!active_) return;
  line = saved_line_;
  cursor = saved_cursor_;
  active_ = false;
}

}  // namespace orvek::console
