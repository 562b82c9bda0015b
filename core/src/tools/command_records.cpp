// The records of the command and app tools. Everything here that starts a
// program of the model's choosing asks first.
#include "tools/command_tools.hpp"
#include "tools/git_guard.hpp"
#include "tools/registry.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_families.hpp"

namespace orvek::tools {

using protocol::Approval;
using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// `git config` can make any later git command run a program, so allowing
// everything for the run does not cover it.
Approval git_approval(const std::filesystem::path&, const JsonValue& input) {
  // Arguments that cannot be split into words fall through to a plain Ask, so they still lead to a
  // question. When the subcommand found is "config", the stricter answer is returned, which
  // must_ask does not let "allow all" waive.
  auto words = split_shell_words(string_arg(input, "args"));
  if (words.ok() && git_subcommand(words.value()) == "config") return Approval::AskEveryTime;
  return Approval::Ask;
}

protocol::ToolLabel pid_label(std::string prefix, std::string suffix = {}) {
  // The texts are moved into the returned function because it is called long after pid_label has
  // ended. For pid 4120, the app_logs label reads "Reading logs (pid 4120)" after its icon.
  return [prefix = std::move(prefix), suffix = std::move(suffix)](const JsonValue& input) {
    return prefix + protocol::text_or_number(input, "pid") + suffix;
  };
}

}  // namespace

// Adds one record for each command and app tool. Designated initialisers must follow the order in
// which the record's fields are declared, so a field added to an entry has to go in its proper
// place. A record that leaves out .approval is not asked about unless approval_for finds that it
// would write the project configuration.
void register_command_tools(protocol::ToolRegistry& registry) {
  const auto ask = protocol::always(Approval::Ask);
  const auto everywhere = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion;
  const auto ziru_small = ToolSet::Ziru | ToolSet::SmallContext;
  // Uses git_approval instead of the shared ask value, as the answer depends on the subcommand in
  // the input.
  registry.add({.definition = catalogue_definition("git"),
                .sets = protocol::only(ToolSet::Ziru),
                .run = [](const ToolContext& c) { return git_tool(c.root, c.input, c.cancel); },
                .approval = git_approval,
                .label = protocol::arg_label("🔀 git ", "args"),
                .echo_output = true});
  // This record is in all four tool sets named in this function. Like git, it hands the cancel
  // signal on to its handler, which the other records here do not.
  registry.add({.definition = catalogue_definition("run_command"),
                .sets = everywhere | ToolSet::SmallContext,
                .run = [](const ToolContext& c) { return run_command_tool(c.root, c.input, c.cancel); },
                .approval = ask,
                .label = protocol::arg_label("▶ Running: ", "command"),
                .echo_output = true});
  registry.add({.definition = catalogue_definition("start_app"),
                .sets = ziru_small,
                .run = [](const ToolContext& c) { return start_app_tool(c.root, c.input); },
                .approval = ask,
                .label = protocol::arg_label("🚀 Starting: ", "command"),
                .echo_output = true});
  // Here and in task_status .echo_output is left unset, while the other records in this function
  // turn it on.
  registry.add({.definition = catalogue_definition("run_background"),
                .sets = everywhere,
                .run = [](const ToolContext& c) { return run_background_tool(c.root, c.input); },
                .approval = ask,
                .label = protocol::arg_label("⏱ Running in background: ", "command")});
  // Observation is set on exactly those records here that have no approval: this one, app_logs,
  // list_apps and screenshot. Keep the two in step when a tool starts to change something.
  registry.add({.definition = catalogue_definition("task_status"),
                .sets = everywhere,
                .run = [](const ToolContext& c) { return task_status_arg_tool(c.root, c.input); },
                .label = pid_label("📈 Checking task "),
                .observation = true});
  registry.add({.definition = catalogue_definition("app_logs"),
                .sets = ziru_small,
                .run = [](const ToolContext& c) { return app_logs_arg_tool(c.root, c.input); },
                .label = pid_label("📋 Reading logs (pid ", ")"),
                .observation = true,
                .echo_output = true});
  registry.add({.definition = catalogue_definition("list_apps"),
                .sets = protocol::only(ToolSet::Ziru),
                .run = [](const ToolContext& c) { return list_apps_arg_tool(c.root); },
                .label = protocol::fixed_label("📋 Listing running apps"),
                .observation = true,
                .echo_output = true});
  // Takes a pid as app_logs does, but asks first because it ends a running program.
  registry.add({.definition = catalogue_definition("stop_app"),
                .sets = ziru_small,
                .run = [](const ToolContext& c) { return stop_app_arg_tool(c.root, c.input); },
                .approval = ask,
                .label = pid_label("🛑 Stopping app "),
                .echo_output = true});
  // The handler gets only the input, so the project root plays no part in an installation.
  registry.add({.definition = catalogue_definition("install_tool"),
                .sets = protocol::only(ToolSet::Ziru),
                .run = [](const ToolContext& c) { return install_tool_arg_tool(c.input); },
                .approval = ask,
                .label = protocol::arg_label("📦 Installing ", "command"),
                .echo_output = true});
  // The handler gets only the root and the label is fixed, so whatever arguments the model sends
  // have no effect on the picture.
  registry.add({.definition = catalogue_definition("screenshot"),
                .sets = everywhere,
                .run = [](const ToolContext& c) { return screenshot_tool(c.root); },
                .label = protocol::fixed_label("📸 Taking a screenshot"),
                .observation = true,
                .echo_output = true});
}

}  // namespace orvek::tools
