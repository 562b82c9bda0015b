#pragma once
// Tab completion of slash-command names and the one-line hint shown after a
// typed command name.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::console {

struct Completion {
  std::size_t start = 0;  // always the beginning of the line
  std::vector<std::string> candidates;
};

// Candidates for the text before `cursor` (a byte offset): the command names
// it begins, in table order, aliases after; none once a space was typed.
Completion complete_command(std::string_view line, std::size_t cursor);

// Three spaces and the description when the whole line is a command word and
// the cursor stands at its end.
std::optional<std::string> hint_command(std::string_view line, std::size_t cursor);

// The editor's cycle through candidates in the line itself: Tab steps
// forward, Shift+Tab back, the remembered text sits between the last and the
// first candidate; Esc restores it.
class CompletionCycle {
 public:
  // The candidates for the text before the cursor; they replace it from the
  // line's start.
  using Source = std::function<std::vector<std::string>(std::string_view line, std::size_t cursor)>;

  // Slash-command names by default.
  CompletionCycle() = default;
  explicit CompletionCycle(Source source) : source_(std::move(source)) {}

  bool active() const { return active_; }
  // Tab. Starts a cycle when none runs; false when there is nothing to offer.
  bool next(std::string& line, std::size_t& cursor);
  // Shift+Tab. Only steps a running cycle.
  bool previous(std::string& line, std::size_t& cursor);
  // Esc: puts back the remembered line and cursor.
  void cancel(std::string& line, std::size_t& cursor);
  // Any other key: the shown text stays.
  void accept() { active_ = false; }

 private:
  void show(std::string& line, std::size_t& cursor) const;
  Source source_;
  bool active_ = false;
  std::string saved_line_;
  std::size_t saved_cursor_ = 0;
  std::vector<std::string> candidates_;
  std::size_t index_ = 0;  // == candidates_.size(): the remembered text
};

}  // namespace orvek::console
