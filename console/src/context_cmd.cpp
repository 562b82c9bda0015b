/*
 * Prints the files most relevant to one file or to a query, within a token budget. The arguments
 * are parsed first, then context_command opens the project index and gets a pack from it, either
 * ranked by the query or built around the file it found. The pack is rendered as a summary from
 * its own data, or as markdown for which the included files are read again from disk. Names,
 * reasons and file contents lose their control sequences before they are printed.
 */
#include "context_cmd.hpp"

#include <cerrno>
#include <limits>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "cli.hpp"
#include "command_usage.hpp"
#include "inspect_cmd.hpp"
#include "intel/file_context.hpp"
#include "intel/index_builder.hpp"
#include "intel/kind_label.hpp"
#include "platform/beneath.hpp"
#include "platform/file_read.hpp"
#include "related_cmd.hpp"
#include "terminal.hpp"

namespace orvek::console {

// Builds the number digit by digit. "+500" gives 500, while "", "+", "-1" and "5k" give nothing,
// since one character that is not a digit rejects the whole text.
std::optional<std::uint64_t> parse_budget_number(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap silently. At 1844674407370955161
    // a further 5 still fits, giving the 64-bit maximum; a further 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// One pass from left to right, so a later option overrides an earlier one. The first word that is
// no known option becomes the target, and further ones are dropped.
ContextArgs parse_context_args(const std::vector<std::string>& args) {
  ContextArgs out;
  const std::size_t n = args.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& a = args[i];
    const bool has_next = i + 1 < n;
    if (a == "-b" || a == "--budget") {
      if (has_next) {
        // The next word is consumed whether or not it is a number. If it does not parse, the
        // budget keeps the value it had.
        if (auto b = parse_budget_number(args[++i])) out.budget = *b;
      }
    } else if (a.starts_with("--budget=")) {
      // 9 is the length of "--budget=", and the 8 used further down is that of "--query=". Each
      // must change along with its option's spelling.
      if (auto b = parse_budget_number(std::string_view(a).substr(9))) out.budget = *b;
    } else if (a == "-q" || a == "--query") {
      if (has_next)
        out.query = args[++i];
      else
        out.query.reset();
    } else if (a.starts_with("--query=")) {
      // "--query=" with nothing after it still sets a query, an empty one. context_command asks
      // only whether a query is present, so this takes the query path.
      out.query = a.substr(8);
    } else if (a == "--prompt") {
      out.prompt = true;
    } else if (a == "--format") {
      // has_next must be tested first: it keeps the increment from running past the last argument.
      // A following word other than "prompt" is consumed too and selects the summary.
      out.prompt = has_next && args[++i] == "prompt";
    } else if (a == "--format=prompt") {
      out.prompt = true;
    } else if (a == "--format=summary") {
      out.prompt = false;
    } else if (!out.target) {
      out.target = a;
    }
  }
  // Keeps the rule that the budget is never 0, also for an explicit "-b 0".
  if (out.budget == 0) out.budget = 1;
  return out;
}

void print_context_usage(std::ostream& err) {
  err << kContextUsage << "\n";
}

namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kSummarySymbols = 8;

// The most of one file the prompt shows; the pack's budget keeps them far smaller.
constexpr std::uint64_t kPromptFileLimit = 16u << 20;

// The file as UTF-8 text, or the reason it cannot be shown. It is read
// beneath the root with no link followed, as the tools read: a folder
// swapped for a link after the walk does not lead the read out.
Result<std::string> read_text(const stdfs::path& root, const stdfs::path& relative) {
  platform::FileStream file;
  // ELOOP and EXDEV are reported as a link on the way; other error numbers get the system's own
  // text.
  if (const int err = platform::open_file_below(root, relative, file); err != 0) {
    if (err == ELOOP || err == EXDEV) return make_error("a symbolic link now stands on its way, and it is not followed");
    return make_error(fs::os_error_text(err));
  }
  std::string text;
  switch (platform::read_file_up_to(file, kPromptFileLimit, text)) {
    case platform::LimitedRead::Read: break;
    // The shift turns the limit back into megabytes: 16 << 20 bytes shows as 16 MB.
    case platform::LimitedRead::TooLarge: return make_error("it is larger than " + std::to_string(kPromptFileLimit >> 20) + " MB");
    case platform::LimitedRead::Failed: return make_error("the read failed");
  }
  // The whole text is checked, so one bad byte anywhere keeps the file out of the prompt and its
  // place is taken by a note.
  if (!utf8::is_valid(text)) return make_error("stream did not contain valid UTF-8");
  return text;
}

void render_summary(const intel::ContextPack& pack, std::ostream& out) {
  out << "Orvek Ziru Context Pack \xE2\x80\x94 " << strip_control_sequences(pack.target) << "\n"
      << "Budget: " << pack.used << " / " << pack.budget << " tokens used across " << pack.included.size()
      << " files (" << pack.omitted.size() << " omitted)\n\n";
  for (const intel::ContextFile& f : pack.included) {
    out << shown_path(f.path) << "  [" << strip_control_sequences(f.language) << "]  ~" << f.tokens << " tok   "
        << strip_control_sequences(f.reason) << "\n";
    // At most eight symbols are listed per file and the rest are only counted: with 11 symbols,
    // eight lines are followed by "3 more symbols". A plus marks an exported symbol, a minus one
    // that is not.
    for (std::size_t i = 0; i < f.symbols.size() && i < kSummarySymbols; ++i) {
      const intel::Symbol& s = f.symbols[i];
      out << "    " << (s.exported ? '+' : '-') << ' ' << intel::symbol_kind_label(s.kind) << ' '
          << strip_control_sequences(s.name) << "\n";
    }
    if (f.symbols.size() > kSummarySymbols) {
      out << "    \xE2\x80\xA6 " << f.symbols.size() - kSummarySymbols << " more symbols\n";
    }
    out << "\n";
  }
  if (!pack.omitted.empty()) {
    out << "Omitted (relevant, over budget):\n";
    for (const intel::ContextFile& f : pack.omitted) {
      out << "  " << shown_path(f.path) << "  ~" << f.tokens << " tok   " << strip_control_sequences(f.reason)
          << "\n";
    }
  }
}

// The heading's file and token counts come from the pack, while the contents are read now, so a
// file changed since indexing is shown in its present state.
void render_prompt(const stdfs::path& root, const intel::ContextPack& pack, std::ostream& out) {
  const std::string target = strip_control_sequences(pack.target);
  out << "# Context for " << target << " (" << pack.included.size() << " files, ~" << pack.used << " tokens)\n\n"
      << "The following files were selected as the most relevant context for " << target << ".\n\n";
  for (const intel::ContextFile& f : pack.included) {
    out << "## " << shown_path(f.path) << " \xE2\x80\x94 " << strip_control_sequences(f.reason) << "\n";
    auto text = read_text(root, f.path);
    // One unreadable file does not stop the output: the reason stands where its contents would be,
    // and the next file follows.
    if (!text.ok()) {
      out << "_(could not read file: " << strip_control_sequences(text.error()) << ")_\n";
    } else {
      // File contents go to a terminal as often as into a prompt, so they
      // lose their control sequences like any other outside text.
      const std::string shown = strip_control_sequences(text.value());
      out << "```" << fence_language(f.language) << "\n" << shown;
      // The closing fence needs a line of its own, so a line feed is added when the text is empty
      // or does not end in one.
      if (shown.empty() || shown.back() != '\n') out << "\n";
      out << "```\n";
    }
    out << "\n";
  }
  if (!pack.omitted.empty()) {
    // Written as an HTML comment: rendered markdown hides it, but a model reading the raw text
    // still sees which files were left out.
    out << "<!-- Omitted for budget:\n";
    for (const intel::ContextFile& f : pack.omitted) out << "  " << shown_path(f.path) << " (~" << f.tokens << " tok)\n";
    out << "-->\n";
  }
}

}  // namespace

std::string_view fence_language(std::string_view language) {
  if (language == "TypeScript/JavaScript") return "typescript";
  if (language == "Python") return "python";
  if (language == "Rust") return "rust";
  // An empty name leaves a plain fence without highlighting, which is still valid markdown.
  return "";
}

void render_context_pack(const stdfs::path& root, const intel::ContextPack& pack, bool prompt, std::ostream& out) {
  if (prompt)
    render_prompt(root, pack, out);
  else
    render_summary(pack, out);
}

Result<int> context_command(const ContextArgs& args, std::ostream& out, std::ostream& err) {
  // A query takes precedence, and then the target is the folder to search. Without a query the
  // target is the file itself.
  if (args.query) {
    stdfs::path folder;
    if (args.target) {
      folder = *args.target;
    } else {
      auto here = current_folder();
      if (!here.ok()) return std::move(here).take_error();
      folder = here.value();
    }
    auto index = intel::open_project_index(folder);
    if (!index.ok()) return std::move(index).take_error();
    const intel::ContextPack pack = intel::rank_context_files(index.value().view(), *args.query, args.budget);
    // Finding nothing is an answer rather than a failure, so the exit code stays 0, as it does for
    // an unmatched file below.
    if (pack.included.empty()) {
      out << "No files matched the query \"" << strip_control_sequences(*args.query) << "\".\n";
    } else {
      render_context_pack(index.value().root, pack, args.prompt, out);
    }
    return 0;
  }

  if (!args.target) {
    print_context_usage(err);
    return 2;
  }
  const std::string& target = *args.target;
  auto index = intel::open_project_index(folder_to_index(target));
  if (!index.ok()) return std::move(index).take_error();
  const intel::IndexView& view = index.value().view();
  std::vector<std::string> paths;
  paths.reserve(view.file_count());
  // Paths are copied in the view's order. The search returns a position in this list, which is
  // used to pick the path again below.
  for (std::size_t i = 0; i < view.file_count(); ++i) paths.emplace_back(view.path(i));
  const auto found = find_indexed_file(paths, target);
  if (!found) {
    // The target comes straight from the command line and may not be valid UTF-8, so it is decoded
    // with replacements before printing.
    out << "No indexed file matched `" << strip_control_sequences(utf8::decode_lossy(target))
        << "`. It may be unsupported, empty, or ignored.\n";
    return 0;
  }
  const stdfs::path rel(paths[*found]);
  auto pack = intel::context_pack_for_file(view, rel.native(), args.budget);
  if (!pack) {
    out << "Could not build a context pack for " << shown_path(rel) << ".\n";
    return 0;
  }
  render_context_pack(index.value().root, *pack, args.prompt, out);
  return 0;
}

}  // namespace orvek::console
