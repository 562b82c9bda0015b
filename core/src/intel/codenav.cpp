/*
 * Answers questions about symbols straight from the project's files and renames a word across
 * them. Searches and renames start from a fresh walk by files::list_project_files and take one
 * file at a time. Definitions come from extracted symbols, whereas references and renames match
 * text through word_occurrences, so a name inside a comment or a string counts too. The outline
 * takes a single path instead and must first place it inside an allowed folder. The answer
 * functions turn results or errors into text, and rename_symbol_answer also runs the rename
 * itself.
 */
#include "intel/codenav.hpp"

#include "base/regular_file.hpp"
#include "intel/kind_label.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <variant>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/workspace_trust.hpp"
#include "files/walker.hpp"
#include "intel/extractor_choice.hpp"
#include "intel/graph.hpp"
#include "platform/beneath.hpp"
#include "platform/file_status.hpp"

namespace orvek::intel {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kStateFolder = ".orvek-ziru";

bool is_word_char(char32_t cp) { return utf8::is_word_char(cp); }

// The character that ends at byte `p` (p > 0).
char32_t char_before(std::string_view text, std::size_t p) {
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte: for a character stored
  // as C3 A9 just before `p`, it moves from A9 to C3.
  std::size_t start = p - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t len = 0;
  return utf8::decode_at(text, start, &len);
}

std::string displayed(const stdfs::path& full, const stdfs::path& base) {
  std::string out;
  const std::string& f = full.native();
  const std::string& b = base.native();
  // The prefix must end at a separator: with base "/a/b", "/a/b/x" is shown as "x" while "/a/bc/x"
  // stays whole.
  if (f.size() > b.size() && f.compare(0, b.size(), b) == 0 && f[b.size()] == '/') {
    out = f.substr(b.size() + 1);
  } else {
    out = f;
  }
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Compares whole components at any depth, so "docs/.orvek-ziru/x" matches and ".orvek-ziru2/x"
// does not.
bool has_state_component(const stdfs::path& relative) {
  for (const auto& part : relative) {
    if (part == kStateFolder) return true;
  }
  return false;
}

// Size of the file, or nullopt when its metadata cannot be read.
std::optional<std::uint64_t> stat_size(const stdfs::path& path, std::string* error = nullptr) {
  const platform::FileStatus st = platform::file_status(path);
  if (!st.ok()) {
    if (error) *error = path.string() + ": " + fs::os_error_text(st.error);
    return std::nullopt;
  }
  return st.size;
}

// The whole walked file `full` (below `base`) as UTF-8 text, skipping it
// when too large or unreadable. The walk saw a real file in real folders:
// it is read with no link followed, so a folder swapped for a link since
// leads nowhere.
std::optional<std::string> read_text(const stdfs::path& base, const stdfs::path& full, std::uint64_t limit) {
  platform::FileStream file;
  if (platform::open_file_below(base, full.lexically_relative(base), file) != 0) return std::nullopt;
  std::string text;
  // Text that is not valid UTF-8 is refused rather than repaired, so a rename does not write back
  // bytes changed by decoding.
  if (platform::read_file_up_to(file, limit, text) != platform::LimitedRead::Read || !utf8::is_valid(text))
    return std::nullopt;
  return text;
}

// Lines split at "\n" with one "\r" before it removed; a final "\n" starts no line.
template <class Fn>
void for_each_line(std::string_view text, Fn fn) {
  std::uint64_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only a "\r" that stood before a "\n" is dropped; one at the very end of the text stays in
    // the line.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Numbers start at 1, and `fn` ends the loop early by returning false.
    if (!fn(++number, line)) return;
    start = end + 1;
  }
}

// Whether `path` lies at or below `dir` (both absolute and canonical).
std::optional<stdfs::path> relative_inside(const stdfs::path& path, const stdfs::path& dir) {
  // Compares component by component, so "/a/bc" is not inside "/a/b". A path equal to `dir` gives
  // an empty relative path, which still counts as inside.
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *d) return std::nullopt;
  }
  stdfs::path rel;
  for (; p != path.end(); ++p) rel /= *p;
  return rel;
}

}  // namespace

std::string_view symbol_kind_display(SymbolKind kind) { return symbol_kind_label(kind); }

std::vector<std::size_t> word_occurrences(std::string_view text, std::string_view word) {
  std::vector<std::size_t> out;
  // An empty word would be found at the same offset again and again, and the loop below would not
  // end.
  if (word.empty()) return out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t p = text.find(word, from);
    if (p == std::string_view::npos) break;
    const std::size_t end = p + word.size();
    bool whole = true;
    // The word's neighbours are decoded as whole characters, so a non-ASCII letter next to the
    // match also rules it out.
    if (p > 0 && is_word_char(char_before(text, p))) whole = false;
    if (whole && end < text.size()) {
      std::size_t len = 0;
      if (is_word_char(utf8::decode_at(text, end, &len))) whole = false;
    }
    if (whole) out.push_back(p);
    // Goes on after the match even when it was rejected: "foo" in "foobar foo" is rejected at 0
    // and kept at 7. For a word made only of word characters nothing is lost, since an overlapping
    // match would have a word character right before it.
    from = end;
  }
  return out;
}

// Returns the new text and the number of replacements. It copies the stretches between the offsets
// and puts the replacement in place of each match: "a foo b foo" with "foo" to "x" gives "a x b x"
// and 2. The replacement is not searched again, so it may contain the old word.
std::pair<std::string, std::size_t> replace_whole_words(std::string_view text, std::string_view word,
                                                        std::string_view replacement) {
  const auto offsets = word_occurrences(text, word);
  if (offsets.empty()) return {std::string(text), 0};
  std::string out;
  // An upper bound, as the bytes of the replaced words are not subtracted; the appends below need
  // no further allocation.
  out.reserve(text.size() + offsets.size() * replacement.size());
  std::size_t copied = 0;
  for (std::size_t p : offsets) {
    out.append(text.substr(copied, p - copied));
    out.append(replacement);
    copied = p + word.size();
  }
  out.append(text.substr(copied));
  return {std::move(out), offsets.size()};
}

Result<std::vector<SymbolDefinition>> find_definitions(const stdfs::path& root, std::string_view name) {
  auto listed = files::list_project_files(root);
  if (!listed.ok()) return std::move(listed).take_error();
  // Refers into `listed`, which must therefore outlive it. Paths are made relative to this root of
  // the walk, not to the `root` argument.
  const stdfs::path& base = listed.value().root;
  struct Kept {
    std::string relative;
    std::vector<Symbol> symbols;
  };
  std::vector<Kept> kept;
  for (const stdfs::path full : listed.value().files) {
    std::string error;
    const auto size = stat_size(full, &error);
    // A file whose status cannot be read fails the whole search, unlike in find_references, which
    // passes over files it cannot read.
    if (!size) return make_error(error);
    if (*size > kDefinitionReadLimit) continue;
    FileSymbols result = file_symbols_below(base, full.lexically_relative(base), kDefinitionReadLimit);
    if (auto* failed = std::get_if<FileSymbolsFailed>(&result)) return make_error(failed->error);
    auto* outlined = std::get_if<FileSymbolsOutlined>(&result);
    // A result that is neither a failure nor an outline is passed over like a file without
    // symbols.
    if (!outlined || outlined->symbols.empty()) continue;
    kept.push_back(Kept{displayed(full, base), std::move(outlined->symbols)});
  }
  // Puts the definitions in path order whatever the walk's order; within one file the symbols keep
  // the order the extraction gave them.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return path_order_less(std::string_view(a.relative), b.relative); });
  std::vector<SymbolDefinition> out;
  for (const Kept& k : kept) {
    for (const Symbol& s : k.symbols) {
      if (s.name == name) out.push_back(SymbolDefinition{k.relative, std::string(symbol_kind_display(s.kind)),
                                                         s.signature, s.line});
    }
  }
  return out;
}

Result<std::vector<SymbolReference>> find_references(const stdfs::path& root, std::string_view name,
                                                     std::size_t limit) {
  auto listed = files::list_project_files(root);
  if (!listed.ok()) return std::move(listed).take_error();
  const stdfs::path& base = listed.value().root;
  std::vector<SymbolReference> out;
  // The limit is checked only after a hit is stored, so without this line a limit of 0 would still
  // return one. It comes after the walk, whose error is thus reported even then.
  if (limit == 0) return out;
  for (const stdfs::path full : listed.value().files) {
    const auto text = read_text(base, full, kReferenceReadLimit);
    if (!text) continue;
    std::string shown;
    bool full_list = false;
    for_each_line(*text, [&](std::uint64_t number, std::string_view line) {
      if (word_occurrences(line, name).empty()) return true;
      // The displayed path is built at the first hit, so files without one cost no string work,
      // and later hits reuse it.
      if (shown.empty()) shown = displayed(full, base);
      // A line gives one entry however often the name occurs in it.
      out.push_back(SymbolReference{shown, std::string(utf8::take_chars(utf8::trim(line), kReferenceTextChars)),
                                    number});
      // Reaching the limit stops the lines here and, through `full_list`, the loop over the files
      // as well.
      full_list = out.size() >= limit;
      return !full_list;
    });
    if (full_list) break;
  }
  return out;
}

Result<std::vector<Symbol>> outline_file(const stdfs::path& root, const stdfs::path& path) {
  // The system would stop the name at a NUL and open another file than the one shown.
  if (path.native().find('\0') != std::string::npos) return make_error("invalid path: it contains a NUL character");
  const stdfs::path joined = path.is_absolute() ? path : root / path;
  std::error_code ec;
  // Resolves links and ".." before the checks below, so they judge the place the path really leads
  // to and not its spelling.
  const stdfs::path target = stdfs::weakly_canonical(joined, ec);
  if (ec) return make_error(joined.string() + ": " + ec.message());

  std::vector<stdfs::path> allowed;
  const stdfs::path project = stdfs::weakly_canonical(root, ec);
  if (!ec) {
    allowed.push_back(project);
    // Allows the whole working tree, so a file above `root` but in the same repository can be
    // outlined.
    if (auto git = files::find_git_root(project)) allowed.push_back(*git);
  }
  for (const auto& repo : config::trusted_workspace(root).repos) {
    stdfs::path p = stdfs::path(repo.path);
    // Relative repository paths count from `root`, not from the process's current folder.
    if (p.is_relative()) p = root / p;
    std::error_code repo_ec;
    stdfs::path canonical = stdfs::weakly_canonical(p, repo_ec);
    if (!repo_ec) allowed.push_back(std::move(canonical));
  }
  std::optional<std::pair<stdfs::path, stdfs::path>> place;  // the allowed folder and the path below it
  // The loop does not stop at the first folder that fits, because the state folder may show only
  // from another one. With "/w" and "/w/.orvek-ziru/r" both allowed, "/w/.orvek-ziru/r/a.py" is
  // just "a.py" below the second, but the first reveals the state folder and the path is refused.
  // The first fitting folder is the one read from.
  for (const stdfs::path& dir : allowed) {
    if (auto rel = relative_inside(target, dir)) {
      if (has_state_component(*rel)) {
        return make_error(path.string() + " is inside the project's state folder " + std::string(kStateFolder));
      }
      if (!place) place.emplace(dir, *rel);
    }
  }
  if (!place) return make_error(path.string() + " is outside the project and its linked repositories");

  // Read where it was checked: the target has its links resolved, so one put
  // on the way since is not followed out.
  FileSymbols result = file_symbols_below(place->first, place->second, kOutlineReadLimit);
  if (auto* failed = std::get_if<FileSymbolsFailed>(&result)) return make_error(failed->error);
  if (auto* outlined = std::get_if<FileSymbolsOutlined>(&result)) return std::move(outlined->symbols);
  // No failure and no outline gives an empty list, which outline_answer words as an unsupported
  // language or an empty file.
  return std::vector<Symbol>{};
}

namespace {

// The walk saw a real file; the write goes beneath the root all the same,
// so a folder swapped for a link meanwhile cannot take it out.
Status write_beneath(const stdfs::path& base, const stdfs::path& full, std::string_view text) {
  const int err = platform::write_file_beneath(base, full.lexically_relative(base), text);
  // EXDEV gets its own message because here it means that the path left the root, which the
  // system's text would not tell.
  if (err == EXDEV) return make_error("cannot write " + full.string() + ": it now leads outside the project");
  if (err != 0) return make_error("cannot write " + full.string() + ": " + fs::os_error_text(err));
  return {};
}

}  // namespace

// Reads, replaces and writes one file after the other in walk order. The first failed write ends
// the run, and files written before it keep their new text. Blank names are not checked here;
// rename_symbol_answer does that before it calls.
Result<RenameReport> rename_symbol_tool(const stdfs::path& root, std::string_view old_name,
                                        std::string_view new_name, const FileWriter& write) {
  auto listed = files::list_project_files(root);
  if (!listed.ok()) return std::move(listed).take_error();
  const stdfs::path& base = listed.value().root;
  RenameReport report;
  for (const stdfs::path full : listed.value().files) {
    // Must stay the same test as in rename_targets, together with the read limit, or the announced
    // files and the rewritten ones would differ.
    if (auto rel = relative_inside(full, base); rel && has_state_component(*rel)) continue;
    const auto text = read_text(base, full, kReferenceReadLimit);
    if (!text) continue;
    auto [renamed, count] = replace_whole_words(*text, old_name, new_name);
    if (count == 0) continue;
    // A given `write` takes over the writing completely, so write_beneath and its check against
    // leaving the root apply only without one.
    Status written = write ? write(full, renamed) : write_beneath(base, full, renamed);
    if (!written.ok()) {
      std::string message = written.error();
      if (report.files.empty()) {
        message += " (no file was changed)";
      } else {
        message += " (already renamed before the failure: ";
        for (std::size_t i = 0; i < report.files.size(); ++i) {
          if (i) message += ", ";
          message += report.files[i];
        }
        message += ")";
      }
      return make_error(std::move(message));
    }
    // Counted only after the write succeeded, so the failure message above lists just the files
    // that were really rewritten.
    report.files_changed += 1;
    report.occurrences += count;
    report.files.push_back(displayed(full, base));
  }
  return report;
}

Result<std::vector<stdfs::path>> rename_targets(const stdfs::path& root, std::string_view old_name) {
  std::vector<stdfs::path> targets;
  // A blank name returns before the walk, so it gives an empty list and no walk error.
  if (utf8::trim(old_name).empty()) return targets;
  auto listed = files::list_project_files(root);
  if (!listed.ok()) return std::move(listed).take_error();
  const stdfs::path& base = listed.value().root;
  for (const stdfs::path full : listed.value().files) {
    if (auto rel = relative_inside(full, base); rel && has_state_component(*rel)) continue;
    const auto text = read_text(base, full, kReferenceReadLimit);
    // Only looks for a match and writes nothing; the files can still change before the rename
    // itself reads them again.
    if (text && !word_occurrences(*text, old_name).empty()) targets.push_back(full);
  }
  return targets;
}

std::string definition_answer(std::string_view name, const Result<std::vector<SymbolDefinition>>& result) {
  if (!result.ok()) return "error: " + result.error();
  if (result.value().empty()) return "No definition found for \"" + std::string(name) + "\".";
  std::string out;
  for (const auto& d : result.value()) {
    // One line for each definition, such as "src/a.rs:12  (function)  fn run()".
    out += d.file + ":" + std::to_string(d.line) + "  (" + d.kind + ")  " + d.signature + "\n";
  }
  return out;
}

std::string references_answer(std::string_view name, const Result<std::vector<SymbolReference>>& result) {
  if (!result.ok()) return "error: " + result.error();
  if (result.value().empty()) return "No references found for \"" + std::string(name) + "\".";
  // Counts the entries, so it is a number of lines and not of occurrences, and it does not exceed
  // the limit the search was given.
  std::string out = std::to_string(result.value().size()) + " reference(s):\n";
  for (const auto& r : result.value()) out += r.file + ":" + std::to_string(r.line) + ": " + r.text + "\n";
  return out;
}

std::string outline_answer(std::string_view path, const Result<std::vector<Symbol>>& result) {
  if (!result.ok()) return "error: " + result.error();
  if (result.value().empty()) {
    return "No symbols found in " + std::string(path) + " (unsupported language or empty).";
  }
  std::string out;
  for (const auto& s : result.value()) {
    out += std::to_string(s.line) + ":  " + std::string(symbol_kind_display(s.kind)) + " " + s.name;
    // The container is optional: a symbol with one reads like "12:  method run in Server", one
    // without ends after its name.
    if (s.container) out += " in " + *s.container;
    out += "\n";
  }
  return out;
}

std::string rename_symbol_answer(const stdfs::path& root, std::string_view old_name, std::string_view new_name) {
  // Trimming serves only this check; the names are passed on as given, with any spaces around
  // them.
  if (utf8::trim(old_name).empty() || utf8::trim(new_name).empty()) {
    return "error: both `old` and `new` are required";
  }
  // No writer is passed, so the files are written through write_beneath.
  const auto result = rename_symbol_tool(root, old_name, new_name);
  if (!result.ok()) return "error: " + result.error();
  const RenameReport& r = result.value();
  if (r.occurrences == 0) {
    return "No whole-word occurrences of \"" + std::string(old_name) + "\" found \xE2\x80\x94 nothing renamed.";
  }
  std::string out = "Renamed \"" + std::string(old_name) + "\" \xE2\x86\x92 \"" + std::string(new_name) +
                    "\": " + std::to_string(r.occurrences) + " occurrence(s) across " +
                    std::to_string(r.files_changed) + " file(s):\n";
  for (std::size_t i = 0; i < r.files.size(); ++i) {
    // The line break goes between the names, so this answer ends without one, unlike the lists of
    // the other answers.
    if (i) out += "\n";
    out += r.files[i];
  }
  return out;
}

}  // namespace orvek::intel
