// The command and app tools. Everything here that starts a program of the
// model's choosing asks first.
#include "tools/command_tools.hpp"
#include "tools/git_guard.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_families.hpp"
#include "tools/tool_schema.hpp"

namespace orvek::tools {

using namespace schema;
using protocol::Approval;
using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// `git config` can make any later git command run a program, so allowing
// everything for the run does not cover it.
Approval git_approval(const std::filesystem::path&, const JsonValue& input) {
  // Splits the text with the same function git_tool uses, so that the approval is decided on the
  // words git will be given. A text that cannot be split, such as one with an open quote, falls
  // through to Ask; git_tool then returns an error without starting git.
  auto words = split_shell_words(string_arg(input, "args"));
  // ok() has to be tested first, since value() may only be read from a successful split.
  if (words.ok() && git_subcommand(words.value()) == "config") return Approval::AskEveryTime;
  return Approval::Ask;
}

// Builds a label function for the tools that take a pid. The closure owns its prefix and suffix,
// because it is stored in the registry and called long after this function has returned. With the
// prefix "📋 Reading logs (pid " and the suffix ")", a pid shown as 812 gives "📋 Reading logs (pid
// 812)".
protocol::ToolLabel pid_label(std::string prefix, std::string suffix = {}) {
  return [prefix = std::move(prefix), suffix = std::move(suffix)](const JsonValue& input) {
    return prefix + protocol::text_or_number(input, "pid") + suffix;
  };
}

}  // namespace

// Adds one record per tool: the definition the model sees, the handler to run and the rules for
// showing and approving a call. Designated initializers must follow the order in which the record
// declares its fields, so a new field cannot be put just anywhere in the list. The handlers are
// lambdas without captures that take what they need from the ToolContext, which leaves nothing in
// them that could dangle once registration is over.
void register_command_tools(protocol::ToolRegistry& registry, const platform::OsWords& words) {
  const std::string os_name = words.os_name;
  const std::string installer = words.installer;
  // Shared by the records that start, stop or install something. Records that set no approval keep
  // the default of the record type.
  const auto ask = protocol::always(Approval::Ask);
  // These two sets overlap in Ziru only. run_command adds SmallContext to the first and so is
  // offered in all four.
  const auto everywhere = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion;
  const auto ziru_small = ToolSet::Ziru | ToolSet::SmallContext;
  // Uses the same words as the blank checks in run_command_tool and run_background_tool.
  // start_app_tool has no such check and passes its command straight on, so its record relies on
  // this one.
  const auto empty_command = protocol::needs_text({{{"command"}, "error: empty command"}});
  // The one record here whose approval depends on the arguments: git_approval asks every time for
  // config and gives the plain Ask for the rest.
  registry.add({.definition = definition(
                    "git",
                    "Run a git command in the project root, e.g. \"clone <url> .\", \"status\", \"diff\", \"add "
                    "-A\", \"commit -m msg\", \"log --oneline\". A default identity is used for commits if none is "
                    "configured.",
                    params({{"args", string_prop()}}, {"args"})),
                .place = protocol::in_core(30),
                .sets = protocol::only(ToolSet::Ziru),
                .run = [](const ToolContext& c) { return git_tool(c.root, c.input, c.cancel); },
                .approval = git_approval,
                .label = protocol::arg_label("🔀 git ", "args"),
                .argument_texts = protocol::needs_text({{{"args"}, "error: empty git args"}}),
                .echo_output = true});
  // Blocks until the command ends, is cancelled or reaches kCommandTimeLimitSecs, which is 240
  // seconds and the "few minutes" of the description. Keep the two in step when the limit changes.
  registry.add({.definition = definition(
                    "run_command",
                    "Run a shell command in the project root and return its stdout, stderr, and exit code. Use "
                    "this to install dependencies, build, type-check, or test the project (e.g. `npm install`, "
                    "`npm run build`, `cargo test`). Commands are killed after a few minutes.",
                    params({{"command", string_prop()}}, {"command"})),
                .place = protocol::in_core(31),
                .sets = everywhere | ToolSet::SmallContext,
                .run = [](const ToolContext& c) { return run_command_tool(c.root, c.input, c.cancel); },
                .approval = ask,
                .label = protocol::arg_label("▶ Running: ", "command"),
                .argument_texts = empty_command,
                .echo_output = true});
  // Returns once the app is started, so no cancel flag is handed to the handler; the app is ended
  // through stop_app with the pid returned here.
  registry.add({.definition = definition(
                    "start_app",
                    "Start a long-running app (e.g. `npm run dev`, `php artisan serve`) in the background and "
                    "track it, so it keeps running. Returns its pid.",
                    params({{"command", string_prop()}}, {"command"})),
                .place = protocol::in_core(34),
                .sets = ziru_small,
                .run = [](const ToolContext& c) { return start_app_tool(c.root, c.input); },
                .approval = ask,
                .label = protocol::arg_label("🚀 Starting: ", "command"),
                .argument_texts = empty_command,
                .echo_output = true});
  // Differs from start_app in the set it is offered in, in the flag its handler passes to
  // start_background and in leaving echo_output unset. The pid it returns is what task_status
  // takes.
  registry.add({.definition = definition(
                    "run_background",
                    "Run a SLOW command in the background and carry on working — dependency installs, big builds, "
                    "long test suites, data jobs. Returns a pid immediately instead of blocking. Poll it with "
                    "task_status(pid), which reports whether it's still running, or its exit code once finished. "
                    "Use this whenever a command might take more than a few seconds.",
                    params({{"command", string_prop()}}, {"command"})),
                .place = protocol::in_core(35),
                .sets = everywhere,
                .run = [](const ToolContext& c) { return run_background_tool(c.root, c.input); },
                .approval = ask,
                .label = protocol::arg_label("⏱ Running in background: ", "command"),
                .argument_texts = empty_command});
  // Offered in the same sets as run_background, so that wherever a task can be started it can also
  // be polled. It sets no approval and leaves echo_output unset.
  registry.add({.definition = definition(
                    "task_status",
                    "Check a background task (from run_background or start_app) by pid: whether it is still "
                    "running, finished successfully, or failed with an exit code — plus its output so far. Poll "
                    "this instead of waiting.",
                    params({{"pid", integer_prop()}}, {"pid"})),
                .place = protocol::in_core(36),
                .sets = everywhere,
                .run = [](const ToolContext& c) { return task_status_arg_tool(c.root, c.input); },
                .label = pid_label("📈 Checking task "),
                .argument_texts = pid_argument_error,
                .observation = true});
  // Has the sets of start_app, whose pids it reads. pid_argument_error and the handler give the
  // same message for a bad pid.
  registry.add({.definition = definition(
                    "app_logs",
                    "Read the recent stdout/stderr of a background app started by start_app, by its pid. Use it to "
                    "debug a server (errors, crashes, requests).",
                    params({{"pid", integer_prop()}}, {"pid"})),
                .place = protocol::in_core(37),
                .sets = ziru_small,
                .run = [](const ToolContext& c) { return app_logs_arg_tool(c.root, c.input); },
                .label = pid_label("📋 Reading logs (pid ", ")"),
                .argument_texts = pid_argument_error,
                .observation = true,
                .echo_output = true});
  // Takes no arguments, so it needs neither an argument check nor a label built from the input.
  registry.add({.definition = definition(
                    "list_apps", "List the background apps Orvek Ziru started that are still running.", params({})),
                .place = protocol::in_core(38),
                .sets = protocol::only(ToolSet::Ziru),
                .run = [](const ToolContext& c) { return list_apps_arg_tool(c.root); },
                .label = protocol::fixed_label("📋 Listing running apps"),
                .observation = true,
                .echo_output = true});
  // Ends a process, so unlike the other pid tools it asks first and is not marked as an
  // observation.
  registry.add({.definition = definition("stop_app", "Stop a background app started by start_app, by its pid.",
                                         params({{"pid", integer_prop()}}, {"pid"})),
                .place = protocol::in_core(39),
                .sets = ziru_small,
                .run = [](const ToolContext& c) { return stop_app_arg_tool(c.root, c.input); },
                .approval = ask,
                .label = pid_label("🛑 Stopping app "),
                .argument_texts = pid_argument_error,
                .echo_output = true});
  // The description is put together once, at registration, from the words for the current system.
  // The article comes from OsWords as well, because "a" or "an" depends on the installer's name.
  // package is left out of the required list, and install_tool_arg_tool treats a blank one as not
  // given.
  registry.add(
      {.definition = definition(
           "install_tool",
           "Check whether a command-line tool is installed and, if not, install it via " + installer + " (" + os_name +
               "). Use before building a project whose toolchain may be missing (e.g. `composer` for "
               "Laravel, `node`, `php`, `python`). Optionally pass " +
               words.installer_article + " " + installer + " package id.",
           params({{"command", string_prop()}, {"package", string_prop()}}, {"command"})),
       .place = protocol::in_core(42),
       .sets = protocol::only(ToolSet::Ziru),
       .run = [](const ToolContext& c) { return install_tool_arg_tool(c.input); },
       .approval = ask,
       .label = protocol::arg_label("📦 Installing ", "command"),
       .echo_output = true});
  // Its place, 41, is lower than that of install_tool above, 42, so the order of the add calls is
  // not the order of the places.
  registry.add({.definition = definition(
                    "screenshot",
                    "Capture the screen to a PNG under the project's .orvek-ziru/screenshots for visual review (" +
                        os_name + ").",
                    params({})),
                .place = protocol::in_core(41),
                .sets = everywhere,
                .run = [](const ToolContext& c) { return screenshot_tool(c.root); },
                .label = protocol::fixed_label("📸 Taking a screenshot"),
                .observation = true,
                .echo_output = true});
}

}  // namespace orvek::tools
