#include "files/ignore_rules.hpp"

#include <algorithm>

#include "platform/beneath.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"

namespace orvek::files {

namespace {
constexpr std::string_view kBuiltInPatterns[] = {
    ".git/", "target/", "node_modules/", ".next/", "dist/", "build/", ".venv/", "__pycache__/",
};
}  // namespace

void add_ignore_pattern(IgnoreRules& rules, std::string_view pattern) {
  while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
  std::string text(pattern);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (!text.empty() && text.back() == '/') {
    while (!text.empty() && text.back() == '/') text.pop_back();
    rules.dirs.insert(std::move(text));
  } else if (text.starts_with("*.")) {
    rules.suffixes.insert(text.substr(1));
  } else {
    rules.exact.insert(std::move(text));
  }
}

namespace {
// Far more than any hand-written ignore file holds.
constexpr std::uint64_t kIgnoreFileLimit = 4u << 20;
}  // namespace

IgnoreRules load_ignore_rules(const std::filesystem::path& root) {
  IgnoreRules rules;
  for (auto p : kBuiltInPatterns) add_ignore_pattern(rules, p);
  // Read beneath the root: a .gitignore that is a link out of the project is
  // not the project's.
  std::string text;
  if (platform::read_file_beneath(root, ".gitignore", text, kIgnoreFileLimit) != 0 || !utf8::is_valid(text))
    return rules;
  std::string_view rest = text;
  while (true) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = utf8::trim(line);
    if (!line.empty() && line.front() != '#' && line.front() != '!') add_ignore_pattern(rules, line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return rules;
}

bool is_ignored(const IgnoreRules& rules, std::string_view relative) {
  if (rules.exact.find(relative) != rules.exact.end()) return true;
  for (const auto& dir : rules.dirs) {
    if (relative.starts_with(dir) &&
        (relative.size() == dir.size() || relative[dir.size()] == '/')) {
      return true;
    }
  }
  for (const auto& suffix : rules.suffixes) {
    if (relative.ends_with(suffix)) return true;
  }
  return false;
}

bool is_ignored_below(const IgnoreRules& rules, std::string_view relative, std::size_t name_at) {
  if (rules.exact.find(relative) != rules.exact.end()) return true;
  // A folder rule covers a path when it equals the path or one of its folder
  // prefixes; the prefixes ending before the last name were the walk's own
  // folders, looked at on the way down. A name may hold "/" of its own (a
  // backslash in the file system's name), so its inner prefixes count too.
  if (!rules.dirs.empty()) {
    for (std::size_t end = relative.find('/', name_at);; end = relative.find('/', end + 1)) {
      const std::string_view prefix = relative.substr(0, end);
      if (rules.dirs.find(prefix) != rules.dirs.end()) return true;
      if (end == std::string_view::npos) break;
    }
  }
  for (const auto& suffix : rules.suffixes) {
    if (relative.ends_with(suffix)) return true;
  }
  return false;
}

}  // namespace orvek::files
