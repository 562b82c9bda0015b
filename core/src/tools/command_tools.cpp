/*
 * Turns the JSON arguments of the command tools into calls to the git, process and host services
 * and hands back one text per call; failures found here start with "error: ". The git path does
 * the most work itself: its text is split into words, put before the guards and only then started
 * as a program with an argument list. Shell commands go on to the process layer as one string. The
 * tools that take a pid read it first and stop with a shared message when there is none.
 */
#include "tools/command_tools.hpp"

#include <optional>

#include "base/utf8.hpp"
#include "git/command.hpp"
#include "host/screenshot.hpp"
#include "host/toolchain.hpp"
#include "process/background.hpp"
#include "process/command_runner.hpp"
#include "process/long_running.hpp"
#include "tools/git_guard.hpp"
#include "tools/tool_args.hpp"

namespace orvek::tools {
namespace stdfs = std::filesystem;

namespace {

bool is_word_break(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr std::string_view kPidError = "error: pid must be an integer";

}  // namespace

// Walks the line once, each branch moving i past what it has consumed. in_word is kept apart from
// whether word is empty, so that a quoted empty text still counts as a word: a '' b"c" gives "a",
// "" and "bc".
Result<std::vector<std::string>> split_shell_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (is_word_break(c)) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has no promised content, so it is cleared before the next word is
      // built.
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return make_error("unterminated single quote");
      word.append(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        // Inside double quotes only the escapes below lose their backslash; before other
        // characters it stays, so "a\d" keeps all three characters.
        if (d == '\\' && i + 1 < line.size()) {
          const char next = line[i + 1];
          if (next == '\n') {
            i += 2;
            continue;
          }
          if (next == '$' || next == '`' || next == '"' || next == '\\') {
            word.push_back(next);
            i += 2;
            continue;
          }
        }
        word.push_back(d);
        ++i;
      }
      if (!closed) return make_error("unterminated double quote");
    } else if (c == '\\') {
      if (i + 1 < line.size()) {
        // A backslash before a line break joins the lines.
        if (line[i + 1] != '\n') word.push_back(line[i + 1]);
        i += 2;
      } else {
        // A backslash that ends the line has nothing to escape and is kept as a character.
        word.push_back('\\');
        ++i;
      }
    } else {
      word.push_back(c);
      ++i;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

Result<std::vector<std::string>> git_arguments(std::string_view args) {
  auto words = split_shell_words(args);
  if (!words) return words;
  // git reads -c as a global option, so the identity has to stand before the subcommand: "commit
  // -m x" becomes two -c pairs followed by commit, -m and x. Values given with -c win over git's
  // config files.
  if (!utf8::trim_start(args).starts_with("commit")) return words;
  std::vector<std::string> out = {"-c", "user.name=" + std::string(kCommitterName), "-c",
                                  "user.email=" + std::string(kCommitterEmail)};
  out.insert(out.end(), words->begin(), words->end());
  return out;
}

std::string git_tool(const stdfs::path& root, const JsonValue& input, const std::atomic<bool>& cancel) {
  const std::string args = string_arg(input, "args");
  if (is_blank(args)) return "error: empty git args";
  auto argv = git_arguments(args);
  if (!argv) return "error: could not read git args: " + argv.error();
  // The guards are given the words as written, without the identity options that argv may carry.
  // value() has a result here because git_arguments has already split the same text.
  const std::vector<std::string> words = split_shell_words(args).value();
  // Both guards must pass before the command is built; the first refusal is returned and git is
  // not started.
  if (auto refusal = git_refusal(root, words)) return "error: " + *refusal;
  if (auto refusal = git_configured_path_refusal(root, words, &cancel)) return "error: " + *refusal;
  // The guards every git command of ours runs with (git/command.hpp); hooks
  // run only from where no tool of the model writes, and the repository's
  // filters and signing run as git would run them for the user.
  auto spawn = git::command(root, argv.value(), git::Hooks::Protected, git::ContentPrograms::AsConfigured);
  if (!spawn.ok()) return "error: " + spawn.error();
  return process::run_program_command(std::move(spawn).value(), kCommandTimeLimitSecs, cancel);
}

std::string run_command_tool(const stdfs::path& root, const JsonValue& input, const std::atomic<bool>& cancel) {
  const std::string command = string_arg(input, "command");
  if (is_blank(command)) return "error: empty command";
  // This call waits for the command, so one recognised as long-running is answered with a refusal
  // instead of holding the turn until the time limit.
  if (process::has_long_running_statement(command)) return process::long_running_refusal(command);
  return process::run_shell_command(root, command, kCommandTimeLimitSecs, cancel);
}

std::string start_app_tool(const stdfs::path& root, const JsonValue& input) {
  return process::start_background(root, string_arg(input, "command"), true);
}

std::string run_background_tool(const stdfs::path& root, const JsonValue& input) {
  const std::string command = string_arg(input, "command");
  if (is_blank(command)) return "error: empty command";
  // The same service as in start_app_tool; the last argument, false here and true there, is what
  // sets a background task apart from an app.
  return process::start_background(root, command, false);
}

// Serves as the argument check in the tool records. The handlers below test the pid again before
// dereferencing it and answer with the same text.
std::optional<std::string> pid_argument_error(const JsonValue& input) {
  if (pid_arg(input)) return std::nullopt;
  return std::string(kPidError);
}

std::string task_status_arg_tool(const stdfs::path& root, const JsonValue& input) {
  const auto pid = pid_arg(input);
  if (!pid) return std::string(kPidError);
  return process::task_status_tool(root, *pid);
}

std::string app_logs_arg_tool(const stdfs::path& root, const JsonValue& input) {
  const auto pid = pid_arg(input);
  if (!pid) return std::string(kPidError);
  return process::app_logs_tool(root, *pid);
}

std::string stop_app_arg_tool(const stdfs::path& root, const JsonValue& input) {
  const auto pid = pid_arg(input);
  if (!pid) return std::string(kPidError);
  return process::stop_app_tool(root, *pid);
}

std::string list_apps_arg_tool(const stdfs::path& root) { return process::list_apps_tool(root); }

std::string install_tool_arg_tool(const JsonValue& input) {
  const std::string package = string_arg(input, "package");
  // A blank package counts as not given and is passed on as an empty optional.
  std::optional<std::string> id;
  if (!is_blank(package)) id = package;
  return host::install_tool_tool(string_arg(input, "command"), id);
}

std::string screenshot_tool(const stdfs::path& root) { return host::take_screenshot(root); }

}  // namespace orvek::tools
