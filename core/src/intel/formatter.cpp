/*
 * Picks a formatter by a file name's extension and pipes a text through it. format_source gets the
 * command from formatter_command, finds the program, runs it with the text on standard input and
 * returns its standard output. The file itself is not opened here: its path only selects the
 * formatter and, for prettier, becomes an argument.
 */
#include "intel/formatter.hpp"

#include <set>

#include "base/utf8.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"

namespace orvek::intel {

std::optional<FormatterCommand> formatter_command(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  std::size_t dot = name.rfind('.');
  // A dot at the start makes no extension: ".py" gets no formatter, while "a.test.PY" is cut at
  // its last dot and matches as "py".
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!utf8::is_valid(ext)) return std::nullopt;
  ext = utf8::ascii_lower(ext);
  if (ext == "rs") return FormatterCommand{"rustfmt", {"--edition", "2021"}};
  if (ext == "go") return FormatterCommand{"gofmt", {}};
  if (ext == "py" || ext == "pyi") return FormatterCommand{"black", {"-q", "-"}};
  static const std::set<std::string, std::less<>> kPrettier = {
      "js",  "ts",   "md",   "jsx",  "mjs",  "cjs",   "tsx",    "css",     "vue",     "yml",
      "json", "scss", "less", "html", "yaml", "jsonc", "svelte", "graphql", "markdown"};
  // The text still arrives on standard input; prettier needs the path to infer which parser to
  // use.
  if (kPrettier.count(ext)) return FormatterCommand{"prettier", {"--stdin-filepath", file.string()}};
  return std::nullopt;
}

bool has_formatter(const std::filesystem::path& file) { return formatter_command(file).has_value(); }

Result<std::string> format_source(const std::filesystem::path& file, std::string_view text,
                                  const std::atomic<bool>* cancel, std::chrono::milliseconds limit) {
  auto command = formatter_command(file);
  if (!command) return make_error("No formatter is configured for this file type.");

  // Package managers on some systems install command-line tools as "<name>.cmd".
  auto program = platform::find_program(command->program);
  if (!program) program = platform::find_program(command->program + ".cmd");
  if (!program) return make_error(command->program + " isn't installed or on PATH.");

  platform::SpawnOptions spawn;
  spawn.program = program->string();
  spawn.args = command->args;
  spawn.stdin_mode = platform::Input::Pipe;
  platform::RunOptions options;
  options.timeout = limit;
  options.cancel = cancel;
  // Written while both outputs are drained, so a large file cannot deadlock
  // on a full pipe.
  options.stdin_data = std::string(text);
  auto out = platform::run(spawn, options);
  if (!out.ok()) return make_error(command->program + " isn't installed or on PATH.");
  switch (out->end) {
    case platform::RunEnd::TimedOut:
      // The cast drops fractions, so a limit of 1500 ms is reported as "1s".
      return make_error(command->program + " timed out after " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                        "s and was stopped.");
    case platform::RunEnd::Cancelled:
      return make_error(command->program + " was cancelled.");
    case platform::RunEnd::Exited:
      break;
  }
  // On a non-zero exit the standard output is discarded and the trimmed standard error becomes the
  // message.
  if (out->exit_code != 0) {
    return make_error(command->program + " failed: " + std::string(utf8::trim(utf8::decode_lossy(out->err))));
  }
  return utf8::decode_lossy(out->out);
}

}  // namespace orvek::intel
