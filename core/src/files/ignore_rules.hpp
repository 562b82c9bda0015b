#pragma once
// The project's ignore rules: a small, root-anchored subset of .gitignore.
// Three kinds of rule only (exact path, folder, "*.ending"); no other
// wildcards and no negation.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace orvek::files {

struct IgnoreRules {
  std::set<std::string, std::less<>> exact;     // relative paths excluded as they stand
  std::set<std::string, std::less<>> dirs;      // relative folders (no trailing "/"), excluded with everything below
  std::set<std::string, std::less<>> suffixes;  // endings beginning with "."
};

// Adds one .gitignore-style pattern to the matching set.
void add_ignore_pattern(IgnoreRules& rules, std::string_view pattern);

// The built-in folder rules plus the lines of `root/.gitignore` (when it can be
// read as UTF-8). Never fails.
IgnoreRules load_ignore_rules(const std::filesystem::path& root);

// Whether a relative path ("/"-separated, no leading "/") is excluded.
bool is_ignored(const IgnoreRules& rules, std::string_view relative);

// The same answer for a walk that reached `relative` through folders it
// already found not excluded: `name_at` is where the last name starts, and
// only folder rules ending inside that name are looked up, one ordered-set
// look-up each, without allocating.
bool is_ignored_below(const IgnoreRules& rules, std::string_view relative, std::size_t name_at);

}  // namespace orvek::files
