#include "process/command_runner.hpp"

#include "base/utf8.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "platform/shell.hpp"
#include "protocol/output_cap.hpp"

namespace orvek::process {
namespace {

platform::SpawnOptions shell_spawn(const std::filesystem::path& cwd, const std::string& command) {
  auto argv = platform::shell_argv(command);
  platform::SpawnOptions o;
  o.program = argv.front();
  o.args.assign(argv.begin() + 1, argv.end());
  o.cwd = cwd;
  // Its own session: Ctrl-C at the console must reach the run's cancel flag,
  // which stops the whole group, rather than kill the shell alone and leave
  // its background children behind out of reach.
  o.new_session = true;
  return o;
}

}  // namespace

std::string stream_tail(const std::string& text) {
  if (text.size() <= kStreamTail) return text;
  const std::size_t from = utf8::ceil_boundary(text, text.size() - kStreamTail);
  return "\u2026\n" + text.substr(from);
}

namespace {

// The model-facing text of one finished (or stopped) command.
std::string command_report(const platform::SpawnOptions& spawn, std::uint64_t limit_secs,
                           const std::atomic<bool>& stop) {
  platform::RunOptions ro;
  ro.cancel = &stop;
  // "More than the limit's whole seconds": the limit itself is still allowed.
  ro.timeout = std::chrono::milliseconds(limit_secs * 1000 + 1);
  auto ran = platform::run(spawn, ro);
  if (!ran) return "error: could not start command: " + ran.error();
  const platform::RunOutput& r = ran.value();

  std::string text;
  switch (r.end) {
    case platform::RunEnd::Exited: text = "exit code: " + std::to_string(r.exit_code) + "\n"; break;
    case platform::RunEnd::Cancelled: text = "CANCELLED by user \u2014 process killed\n"; break;
    case platform::RunEnd::TimedOut:
      text = "TIMED OUT after " + std::to_string(limit_secs) + "s \u2014 process killed\n";
      break;
  }
  // Bytes that are not UTF-8 are shown with replacement characters rather
  // than dropping the whole stream: a compiler's one odd byte must not hide its errors.
  const std::string out = utf8::decode_lossy(r.out);
  const std::string err = utf8::decode_lossy(r.err);
  const bool has_out = !utf8::trim(out).empty();
  const bool has_err = !utf8::trim(err).empty();
  if (has_out) text += "--- stdout ---\n" + stream_tail(out) + "\n";
  if (has_err) text += "--- stderr ---\n" + stream_tail(err) + "\n";
  if (!has_out && !has_err) text += "(no output)\n";
  return protocol::truncate_tool_output(text);
}

}  // namespace

std::string run_shell_command(const std::filesystem::path& cwd, const std::string& command,
                              std::uint64_t limit_secs, const std::atomic<bool>& stop) {
  return command_report(shell_spawn(cwd, command), limit_secs, stop);
}

std::string run_program_command(platform::SpawnOptions spawn, std::uint64_t limit_secs,
                                const std::atomic<bool>& stop) {
  spawn.new_session = true;
  return command_report(spawn, limit_secs, stop);
}

std::string run_cmd_capture(const std::filesystem::path& cwd, const std::string& command, std::chrono::seconds limit) {
  platform::RunOptions ro;
  ro.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
  auto ran = platform::run(shell_spawn(cwd, command), ro);
  if (!ran) return {};
  return utf8::decode_lossy(ran->out) + utf8::decode_lossy(ran->err);
}

bool kill_process_tree(std::uint32_t pid) { return platform::kill_process_tree(static_cast<pid_t>(pid)); }

}  // namespace orvek::process
