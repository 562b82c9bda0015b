/*
 * Renders a project profile as a text report, and supplies the helpers that label edges and look
 * up files. The report only reads the profile and strips control sequences from the paths and
 * names it prints. The labels are returned unstripped, so a caller that prints them has to do that
 * itself. File lookup splits both the given path and the indexed paths into components and
 * compares them from the end backwards.
 */
#include "inspect_cmd.hpp"

#include <filesystem>

#include "files/walker.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

// Paths and names come from the project's files: nothing in them may steer the terminal.
std::string shown_path(const std::filesystem::path& p) { return strip_control_sequences(p.string()); }
std::string shown(std::string_view s) { return strip_control_sequences(s); }

}  // namespace

void print_inspection(const intel::ProjectProfile& p, std::ostream& out) {
  out << "Orvek Ziru Project Inspection\n";
  out << "Requested path: " << shown_path(p.requested_path) << "\n";
  out << "Project root: " << shown_path(p.root) << "\n";
  out << "Git root: " << (p.git_root ? shown_path(*p.git_root) : std::string("not detected")) << "\n";

  out << "\nInventory\n";
  out << "  Files: " << p.file_count << "\n";
  out << "  Bytes: " << p.total_bytes << "\n";
  // Folders the walk could not read are named, so the counts are not taken for the whole project.
  if (!p.unreadable_folders.empty()) out << "  " << shown(files::unreadable_note(p.unreadable_folders)) << "\n";

  out << "\nLanguages\n";
  if (p.languages.empty()) out << "  No known language files detected\n";
  for (const auto& l : p.languages) out << "  " << shown(l.name) << ": " << l.files << " files, " << l.bytes << " bytes\n";

  out << "\nSymbols\n";
  // The kinds and the densest files are listed only when the count is not zero.
  if (p.symbol_count == 0) {
    out << "  No structural symbols extracted yet\n";
  } else {
    out << "  " << p.symbol_count << " symbols across " << p.symbol_files << " files\n";
    out << "  By kind: ";
    for (std::size_t i = 0; i < p.symbol_kinds.size(); ++i)
      out << (i ? ", " : "") << p.symbol_kinds[i].count << " " << shown(p.symbol_kinds[i].label);
    out << "\n";
    if (!p.dense_files.empty()) {
      out << "  Most symbol-dense files:\n";
      for (const auto& f : p.dense_files) out << "    " << f.count << " symbols: " << shown_path(f.path) << "\n";
    }
  }

  out << "\nProject markers\n";
  if (p.markers.empty()) out << "  None detected\n";
  for (const auto& m : p.markers) out << "  " << shown(m.id) << ": " << shown_path(m.path) << "\n";

  out << "\nLikely commands\n";
  if (p.commands.empty()) out << "  No commands inferred yet\n";
  for (const auto& c : p.commands)
    out << "  " << intel::command_kind_name(c.kind) << ": " << shown(c.command) << " (" << shown(c.reason) << ")\n";

  out << "\nLargest files\n";
  for (const auto& f : p.largest_files) out << "  " << f.count << " bytes: " << shown_path(f.path) << "\n";
}

std::string summarize_list(const std::vector<std::string>& items) {
  std::string out;
  // Five items a to e give "a, b, c, +2 more"; exactly three are listed without a remainder.
  const std::size_t shown_count = items.size() <= 3 ? items.size() : 3;
  for (std::size_t i = 0; i < shown_count; ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  if (items.size() > 3) out += ", +" + std::to_string(items.size() - 3) + " more";
  return out;
}

std::string edge_label(const std::vector<std::string>& specifiers, const std::vector<std::string>& names) {
  std::string out;
  if (!specifiers.empty()) out = "imports " + summarize_list(specifiers);
  if (!names.empty()) {
    // The separator is added only when imports were written first, so names alone give "via Foo"
    // with nothing before it.
    if (!out.empty()) out += "; ";
    out += "via " + summarize_list(names);
  }
  return out;
}

namespace {

// Components as a path parser sees them: the root becomes a single "\", so a
// relative path never matches an absolute one by its root; repeated separators
// collapse; "." and ".." stay as written.
std::vector<std::string> components(std::string_view path, bool backslash_separates) {
  // For example, "/src//a.cpp" gives "\", "src", "a.cpp", and "./a/./b" gives ".", "a", "b".
  std::vector<std::string> out;
  auto is_sep = [&](char c) { return c == '/' || (backslash_separates && c == '\\'); };
  std::size_t i = 0;
  if (!path.empty() && is_sep(path[0])) {
    out.emplace_back("\\");
    while (i < path.size() && is_sep(path[i])) ++i;
  }
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && !is_sep(path[j])) ++j;
    const std::string_view part = path.substr(i, j - i);
    // A "." inside a path is dropped by the parser; only a leading one stays.
    if (!(part == "." && !out.empty())) out.emplace_back(part);
    while (j < path.size() && is_sep(path[j])) ++j;
    // Separators were skipped already, so a trailing one adds no empty component: "a/" gives just
    // "a".
    i = j;
  }
  return out;
}

}  // namespace

std::optional<std::size_t> find_indexed_file(const std::vector<std::string>& relative_paths, std::string_view path) {
  // A backslash in the given path is an ordinary character, while in the indexed paths below it
  // separates: "src\a.cpp" given here is one component and does not match the indexed file
  // src/a.cpp.
  const std::vector<std::string> wanted = components(path, false);
  std::optional<std::size_t> best;
  std::size_t best_len = 0;
  for (std::size_t i = 0; i < relative_paths.size(); ++i) {
    const std::vector<std::string> have = components(relative_paths[i], true);
    // An empty list would match everything, as the loop below would compare nothing. A list longer
    // than the wanted one would make the index into wanted wrap below zero.
    if (have.empty() || have.size() > wanted.size()) continue;
    bool match = true;
    for (std::size_t k = 0; k < have.size() && match; ++k)
      match = have[have.size() - 1 - k] == wanted[wanted.size() - 1 - k];
    // For "/p/src/a.cpp", both "a.cpp" and "src/a.cpp" match, and the second wins with two
    // components against one. The strict comparison keeps the earlier file when lengths are equal.
    if (match && (!best || have.size() > best_len)) {
      best = i;
      best_len = have.size();
    }
  }
  return best;
}

}  // namespace orvek::console
