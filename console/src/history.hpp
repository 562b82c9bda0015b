#pragma once
// The session's line history: at most 100 entries, a line equal to the most
// recent one is not stored again, kept in cli-history.txt between sessions.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orvek::console {

class History {
 public:
  explicit History(std::size_t capacity = 100) : capacity_(capacity) {}

  // False when the entry equals the most recent one (or is empty) and was not added.
  bool add(std::string entry);
  const std::deque<std::string>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

  // "#V2" and one escaped entry per line; a file without "#V2" holds plain lines.
  static std::string serialize(const std::deque<std::string>& entries);
  void load_text(std::string_view text);

  Status load(const std::filesystem::path& path);
  // Written private (0600): the history holds every request typed.
  Status save(const std::filesystem::path& path) const;

 private:
  std::size_t capacity_;
  std::deque<std::string> entries_;
};

// Creates the history's folder private (0700) and narrows an existing folder
// or history file that others may read (0700 and 0600), as earlier versions
// left them.
Status make_history_private(const std::filesystem::path& path);

// <APPDATA or HOME/.config or .>/orvek-ziru/cli-history.txt; values that are
// not valid UTF-8 count as unset. `getenv` is replaceable for tests.
std::filesystem::path history_path(const std::function<const char*(const char*)>& getenv);

}  // namespace orvek::console
