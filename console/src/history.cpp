/*
 * Keeps a bounded list of lines, oldest first, and moves it to and from a text file. Loaded lines
 * go through add just as new ones do, so the limit and the refusal of empty or repeated lines hold
 * for both. Saving escapes the entries so that each fits on one line, and load_text undoes those
 * escapes when it sees the marker line.
 */
#include "history.hpp"

#include <cstdlib>

#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace orvek::console {

bool History::add(std::string entry) {
  // Without the capacity test an entry would be stored, dropped at once by the trimming below and
  // still reported as added.
  if (entry.empty() || capacity_ == 0) return false;
  // Only the newest entry is compared: a, b, a keeps all three.
  if (!entries_.empty() && entries_.back() == entry) return false;
  entries_.push_back(std::move(entry));
  while (entries_.size() > capacity_) entries_.pop_front();
  return true;
}

std::string History::serialize(const std::deque<std::string>& entries) {
  std::string out = "#V2\n";
  for (const auto& entry : entries) {
    for (const char c : entry) {
      // The backslash needs an escape of its own, or a typed backslash followed by "n" would come
      // back as a line break.
      if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else out.push_back(c);
    }
    out.push_back('\n');
  }
  return out;
}

void History::load_text(std::string_view text) {
  entries_.clear();
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // When the last line has no line break, end is the text's size, so start passes it and the
    // loop stops.
    start = end + 1;
  }
  const bool escaped = !lines.empty() && lines.front() == "#V2";
  for (std::size_t i = escaped ? 1 : 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (!escaped) {
      add(std::string(line));
      continue;
    }
    std::string entry;
    for (std::size_t k = 0; k < line.size(); ++k) {
      // Pairs are read left to right: two backslashes and an "n" give one backslash and a plain
      // "n". A lone backslash at the end of the line is kept as it is.
      if (line[k] == '\\' && k + 1 < line.size()) {
        const char next = line[++k];
        if (next == 'n') entry.push_back('\n');
        else if (next == '\\') entry.push_back('\\');
        else {
          entry.push_back('\\');
          entry.push_back(next);
        }
      } else {
        entry.push_back(line[k]);
      }
    }
    add(std::move(entry));
  }
}

Status History::load(const std::filesystem::path& path) {
  auto text = fs::read_file(path);
  // A failed read leaves the current entries alone, since only load_text clears them.
  if (!text.ok()) return std::move(text).take_error();
  load_text(text.value());
  return {};
}

Status History::save(const std::filesystem::path& path) const {
  // This comes first because it creates the folder the file is written into.
  if (auto made = make_history_private(path); !made.ok()) return made;
  return fs::write_file_atomic(path, serialize(entries_), fs::kSecretFileMode);
}

Status make_history_private(const std::filesystem::path& path) {
  if (auto made = fs::create_dirs(path.parent_path(), fs::kSecretDirMode); !made.ok()) return made;
  return fs::keep_private(path);
}

std::filesystem::path history_path(const std::function<const char*(const char*)>& getenv) {
  std::filesystem::path base = ".";
  const char* appdata = getenv("APPDATA");
  const char* home = getenv("HOME");
  if (appdata != nullptr && utf8::is_valid(appdata)) {
    base = appdata;
  } else if (home != nullptr && utf8::is_valid(home)) {
    base = std::filesystem::path(home) / ".config";
  }
  return base / "orvek-ziru" / "cli-history.txt";
}

}  // namespace orvek::console
