/*
 * Turns the command line into one subcommand call and its outcome into an exit code. run_cli tests
 * the first word in a fixed order: the bare usage and version words, then a help flag anywhere
 * after a command, then the commands by name. chat, verify and the repository listings get their
 * path through folder_argument, which reports a bad one before the command starts. Failures travel
 * as Error values and end in fail, which prints one "Error: " line and gives 1; usage mistakes
 * give 2.
 */
#include "cli.hpp"

#include "repl.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ask_cmd.hpp"
#include "base/fs.hpp"
#include "command_usage.hpp"
#include "edit_cmd.hpp"
#include "context_cmd.hpp"
#include "draft_review.hpp"
#include "env_cmd.hpp"
#include "graph_cmd.hpp"
#include "host/toolchain.hpp"
#include "inspect_cmd.hpp"
#include "intel/profile.hpp"
#include "related_cmd.hpp"
#include "run_cmd.hpp"
#include "standard_streams.hpp"
#include "symbols_cmd.hpp"
#include "terminal.hpp"
#include "update_cmd.hpp"
#include "verify_cmd.hpp"
#include "version.hpp"

namespace orvek::console {

namespace stdfs = std::filesystem;

namespace {

// A new command needs a line here, a row in the table behind command_usage for its --help, and a
// branch in run_cli; nothing ties the three together.
constexpr std::string_view kUsageText =
    "Orvek Ziru CLI\n"
    "\n"
    "Usage:\n"
    "  orvek-ziru                   Start an interactive agent session here\n"
    "  orvek-ziru chat [path]       Start one in another folder\n"
    "\n"
    "  orvek-ziru inspect [path]    Summarize a repository\n"
    "  orvek-ziru symbols [path]    List structural symbols per file\n"
    "  orvek-ziru graph [path]      Show the file dependency graph\n"
    "  orvek-ziru related <file>    Show a file's dependencies and dependents\n"
    "  orvek-ziru context <file> [--budget N] [--format summary|prompt]\n"
    "                            Build a ranked, budget-bounded context pack\n"
    "  orvek-ziru context [path] --query \"...\" [--budget N] [--format ...]\n"
    "                            Build a context pack from a natural-language query\n"
    "  orvek-ziru ask \"<question>\" [path] [--model NAME] [--dry-run]\n"
    "                            Answer a question about the codebase using a model\n"
    "  orvek-ziru edit <file> \"<instruction>\" [--apply] [--verify] [--repair[=N]]\n"
    "                            Propose a reviewed diff; verify and self-heal on --repair\n"
    "  orvek-ziru verify [path]     Run the project's format/test/build ladder\n"
    "  orvek-ziru env               Show the host environment (shells, WSL, toolchains)\n"
    "  orvek-ziru update [--check]  Install the current release (--check only looks)\n"
    "  orvek-ziru --version         Print the version\n"
    "  orvek-ziru run \"<command>\" [path] [--shell ...]\n"
    "                            Run a command in a chosen shell, streaming output\n"
    "\n"
    "Config: an optional orvek-ziru.toml at the project root sets defaults\n"
    "(model, budget, max_tokens) and can override the verification ladder.\n";

}  // namespace

std::string usage_text() { return std::string(kUsageText); }

void print_usage(std::ostream& out) { out << kUsageText; }

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  // C1 controls are two bytes in UTF-8; the terminal must not see them either.
  return strip_control_sequences(out) + "\"";
}

namespace {

const char* error_kind_name(int code) {
  switch (code) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case EINVAL: return "InvalidInput";
    case EINTR: return "Interrupted";
    case ELOOP: return "FilesystemLoop";
    case ENAMETOOLONG: return "InvalidFilename";
    case EROFS: return "ReadOnlyFilesystem";
    case ENOSPC: return "StorageFull";
    case ETIMEDOUT: return "TimedOut";
    case ENOMEM: return "OutOfMemory";
    case EPIPE: return "BrokenPipe";
    default: return "Uncategorized";
  }
}

// A message that is exactly a system error's text and its " (os error N)" tag.
std::optional<int> bare_os_error(const std::string& message) {
  // With "No such file or directory (os error 2)" the tag is found at 25 and is 11 long, so the
  // digits start at 36 and run for 38 - 25 - 11 - 1 = 1 character, "2".
  constexpr std::string_view tag = " (os error ";
  const std::size_t at = message.rfind(tag);
  // An empty message ends at the npos test, so back() is not called on it. The bracket test also
  // keeps the length below from wrapping under zero.
  if (at == std::string::npos || message.back() != ')') return std::nullopt;
  const std::string digits = message.substr(at + tag.size(), message.size() - at - tag.size() - 1);
  // At most six digits, so atoi cannot overflow an int.
  if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int code = std::atoi(digits.c_str());
  // The text before the tag must be strerror's own for that code. A message with a path in front,
  // such as the ones folder_argument makes, fails here and is shown as Custom with its whole text.
  if (message.compare(0, at, std::strerror(code)) != 0 || at != std::strlen(std::strerror(code))) return std::nullopt;
  return code;
}

}  // namespace

std::string diagnostic_form(const Error& error) {
  // The message is rebuilt from the code, which drops the "(os error N)" tag; the code field
  // already shows the number.
  if (auto code = bare_os_error(error.message)) {
    return "Os { code: " + std::to_string(*code) + ", kind: " + error_kind_name(*code) +
           ", message: " + debug_quoted(std::strerror(*code)) + " }";
  }
  return "Custom { kind: Other, error: " + debug_quoted(error.message) + " }";
}

Result<stdfs::path> current_folder() {
  // The error_code overload reports a deleted or unreachable folder as a value instead of
  // throwing.
  std::error_code ec;
  stdfs::path here = stdfs::current_path(ec);
  if (ec) return make_error(fs::os_error_text(ec.value()));
  return here;
}

namespace {

// Whether the path must be a directory or may also name a single file, as for `symbols`.
enum class Takes { Folder, FolderOrFile };

// The folder of `chat`, `verify`, `inspect`, `symbols` and `graph`: the next
// argument as written (even one starting with "-"), else the current folder.
// The current folder is asked for in either case and its failure is the command's.
// A named folder must be there: a mistyped one would otherwise become a new
// project with its state folder, far from the one meant.
Result<stdfs::path> folder_argument(const std::vector<std::string>& args, Takes takes = Takes::Folder) {
  auto here = current_folder();
  if (!here.ok()) return std::move(here).take_error();
  // args[0] is the command word itself, so one element means no folder was given.
  if (args.size() <= 1) return here;
  stdfs::path named(args[1]);
  std::error_code ec;
  const stdfs::file_status status = stdfs::status(named, ec);
  // Puts the argument in front of the system's text, so the user sees which path was refused.
  const auto refused = [&](std::errc why) {
    return make_error(args[1] + ": " + fs::os_error_text(static_cast<int>(why)));
  };
  // Tested before ec, because the library may set ec for a missing path as well; either way the
  // user gets the same wording.
  if (status.type() == stdfs::file_type::not_found) return refused(std::errc::no_such_file_or_directory);
  if (ec) return make_error(args[1] + ": " + fs::os_error_text(ec.value()));
  // Whatever exists passes for FolderOrFile; a plain file given to `chat` or `verify` is refused
  // here.
  if (takes == Takes::Folder && !stdfs::is_directory(status)) return refused(std::errc::not_a_directory);
  return named;
}

int fail(const Error& error, std::ostream& err) {
  err << "Error: " << diagnostic_form(error) << "\n";
  return 1;
}

// The usage goes with the complaint to standard error: whatever reads
// standard output must not take it for the command's result.
int unknown(const std::string& word, std::ostream& err) {
  err << "Unknown command: " << strip_control_sequences(word) << "\n";
  print_usage(err);
  return 2;
}

int run_steps(const std::vector<std::string>& args, std::ostream& err) {
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  auto parsed = parse_run_args(rest);
  if (!parsed) {
    err << kRunUsage << "\n";
    return 2;
  }
  auto here = current_folder();
  if (!here.ok()) return fail(std::move(here).take_error(), err);
  const stdfs::path folder = parsed->folder ? stdfs::path(*parsed->folder) : here.value();
  // The note goes to err, so it does not mix with the command's standard output. Control sequences
  // are removed only from what is shown; the command itself is passed on unchanged.
  err << "Orvek Ziru run [" << strip_control_sequences(parsed->shell) << "] in "
      << strip_control_sequences(folder.string()) << "\n"
      << "$ " << strip_control_sequences(parsed->command) << "\n";
  // Both streams are flushed before the command starts writing to the same terminal; text still
  // buffered would otherwise appear after its output.
  err.flush();
  standard_output().flush();
  auto code = shell_command_for(parsed->shell, parsed->command, folder);
  if (!code.ok()) return fail(std::move(code).take_error(), err);
  // The command's own exit code becomes the program's, so a 1 or 2 from `run` need not mean that
  // orvek-ziru itself failed.
  return code.value();
}

// `ask` and `edit`: a usage error exits 2, a failure value 1 with "Error: ".
int one_shot_model_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  Result<int> code = 0;
  if (args[0] == "ask") {
    auto parsed = parse_ask_args(rest);
    if (!parsed) {
      err << kAskUsage << "\n";
      return 2;
    }
    code = ask_command(*parsed, out, err);
  } else {
    auto parsed = parse_edit_args(rest);
    if (!parsed) {
      err << kEditUsage << "\n";
      return 2;
    }
    code = edit_command(*parsed, out, err);
  }
  if (!code.ok()) return fail(std::move(code).take_error(), err);
  return code.value();
}

}  // namespace

bool asks_for_usage(std::string_view word) { return word == "-h" || word == "--help" || word == "help"; }

bool asks_for_version(std::string_view word) { return word == "-V" || word == "--version" || word == "version"; }

// An empty view tells run_cli that the word is not one of these and to go on to the commands.
std::string_view fixed_text(std::string_view word) {
  if (asks_for_usage(word)) return kUsageText;
  if (asks_for_version(word)) return version_text();
  return {};
}

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    auto here = current_folder();
    if (!here.ok()) return fail(std::move(here).take_error(), err);
    run_repl(here.value());
    return 0;
  }
  const std::string& word = args[0];

  if (const std::string_view text = fixed_text(word); !text.empty()) {
    out << text;
    return 0;
  }
  // Help after a command only helps: nothing is run, sent, opened or installed.
  if (asks_for_help(args)) {
    // A word without a row in the usage table falls through, so "foo --help" ends as an unknown
    // command with exit code 2.
    if (auto usage = command_usage(word)) {
      out << *usage;
      return 0;
    }
  }
  if (word == "chat" || word == "repl") {
    auto folder = folder_argument(args);
    if (!folder.ok()) return fail(std::move(folder).take_error(), err);
    run_repl(folder.value());
    return 0;
  }
  if (word == "ask" || word == "edit") return one_shot_model_command(args, out, err);
  if (word == "update") {
    // A true result becomes exit code 0, the reverse of what a plain conversion to int would give.
    return update_command(parse_update_check_only({args.begin() + 1, args.end()}), out, err) ? 0 : 1;
  }
  if (word == "run") return run_steps(args, err);
  if (word == "env") {
    env_report(host::probe_environment(), out);
    return 0;
  }
  if (word == "verify") {
    auto folder = folder_argument(args);
    if (!folder.ok()) return fail(std::move(folder).take_error(), err);
    // Exit code 1 has two causes: a failure value also prints an "Error: " line, while a ladder
    // that ran and did not pass gives only the code here.
    auto passed = verify_command(folder.value(), err);
    if (!passed.ok()) return fail(std::move(passed).take_error(), err);
    return passed.value() ? 0 : 1;
  }
  if (word == "inspect") {
    auto folder = folder_argument(args);
    if (!folder.ok()) return fail(std::move(folder).take_error(), err);
    auto profile = intel::build_project_profile(folder.value());
    if (!profile.ok()) return fail(std::move(profile).take_error(), err);
    print_inspection(profile.value(), out);
    return 0;
  }
  if (word == "symbols") {
    auto path = folder_argument(args, Takes::FolderOrFile);
    if (!path.ok()) return fail(std::move(path).take_error(), err);
    auto listed = symbols_command(path.value(), out);
    if (!listed.ok()) return fail(std::move(listed).take_error(), err);
    return 0;
  }
  if (word == "graph") {
    auto folder = folder_argument(args);
    if (!folder.ok()) return fail(std::move(folder).take_error(), err);
    auto shown = graph_command(folder.value(), out);
    if (!shown.ok()) return fail(std::move(shown).take_error(), err);
    return 0;
  }
  if (word == "related") {
    if (args.size() < 2) {
      err << kRelatedUsage << "\n";
      return 2;
    }
    auto shown = related_command(args[1], out);
    if (!shown.ok()) return fail(std::move(shown).take_error(), err);
    return 0;
  }
  if (word == "context") {
    // Unlike `ask` and `edit`, the parse result is handed over without a check here; the command
    // picks its own exit code, which is returned as it is.
    auto code = context_command(parse_context_args({args.begin() + 1, args.end()}), out, err);
    if (!code.ok()) return fail(std::move(code).take_error(), err);
    return code.value();
  }
  // The variable only has to be set, even to an empty value; without it the word is answered like
  // any other unknown command.
  if (word == "__draft-demo" && std::getenv("ORVEK_DEV_DRAFT") != nullptr)
    return draft_demo({args.begin() + 1, args.end()});
  return unknown(word, err);
}

}  // namespace orvek::console
