#include "tools/executor.hpp"

#include <algorithm>
#include <exception>

#include "documents/doc_tools.hpp"
#include "intel/codenav.hpp"
#include "tools/command_tools.hpp"
#include "protocol/output_cap.hpp"
#include "tools/tool_args.hpp"
#include "tools/file_tools.hpp"
#include "tools/nav_tools.hpp"
#include "tools/search_tool.hpp"
#include "tools/web_tools.hpp"

namespace orvek::tools {
namespace stdfs = std::filesystem;

namespace {

struct Context {
  const stdfs::path& root;
  const JsonValue& input;
  const std::atomic<bool>& cancel;
  const ReadScope& scope;
};

using Handler = std::string (*)(const Context&);

struct Entry {
  std::string_view name;
  Handler run;
};

// The `path` argument under the reading tools' rule.
Result<stdfs::path> read_path_arg(const Context& c) {
  return resolve_read_path(c.root, string_arg(c.input, "path"), c.scope);
}

WebToolOptions web_options(const Context& c) {
  WebToolOptions o;
  o.cancel = &c.cancel;
  return o;
}

// The document, research, mail, Google and Motion tools join this table as their services arrive; until then they answer as
// unknown and the tool sets leave them out.
const Entry kTable[] = {
    {"read_file", [](const Context& c) { return read_file_tool(c.root, c.input, c.scope); }},
    {"read_doc",
     [](const Context& c) { return documents::read_doc_answer(read_path_arg(c), c.cancel); }},
    {"check_doc",
     [](const Context& c) { return documents::check_doc_answer(read_path_arg(c), c.input, c.cancel); }},
    {"write_file", [](const Context& c) { return write_file_tool(c.root, c.input); }},
    {"edit_file", [](const Context& c) { return edit_file_tool(c.root, c.input); }},
    {"list_dir", [](const Context& c) { return list_dir_tool(c.root, c.input, c.scope); }},
    {"search", [](const Context& c) { return search_tool(c.root, c.input, c.scope); }},
    {"list_repos", [](const Context& c) { return list_repos_tool(c.root); }},
    {"open_file", [](const Context& c) { return open_file_tool(c.root, c.input, c.scope); }},
    {"git", [](const Context& c) { return git_tool(c.root, c.input, c.cancel); }},
    {"run_command", [](const Context& c) { return run_command_tool(c.root, c.input, c.cancel); }},
    {"start_app", [](const Context& c) { return start_app_tool(c.root, c.input); }},
    {"run_background", [](const Context& c) { return run_background_tool(c.root, c.input); }},
    {"task_status", [](const Context& c) { return task_status_arg_tool(c.root, c.input); }},
    {"app_logs", [](const Context& c) { return app_logs_arg_tool(c.root, c.input); }},
    {"list_apps", [](const Context& c) { return list_apps_arg_tool(c.root); }},
    {"stop_app", [](const Context& c) { return stop_app_arg_tool(c.root, c.input); }},
    {"install_tool", [](const Context& c) { return install_tool_arg_tool(c.input); }},
    {"screenshot", [](const Context& c) { return screenshot_tool(c.root); }},
    {"verify", [](const Context& c) { return verify_tool(c.root, c.cancel); }},
    {"remember", [](const Context& c) { return remember_tool(c.root, c.input); }},
    {"definition",
     [](const Context& c) {
       const std::string name = string_arg(c.input, "name");
       return truncate_tool_output(intel::definition_answer(name, intel::find_definitions(c.root, name)));
     }},
    {"references",
     [](const Context& c) {
       const std::string name = string_arg(c.input, "name");
       return truncate_tool_output(intel::references_answer(name, intel::find_references(c.root, name, 200)));
     }},
    {"outline",
     [](const Context& c) {
       const std::string path = string_arg(c.input, "path");
       return truncate_tool_output(intel::outline_answer(path, intel::outline_file(c.root, path)));
     }},
    {"rename_symbol",
     [](const Context& c) {
       return intel::rename_symbol_answer(c.root, string_arg(c.input, "old"), string_arg(c.input, "new"));
     }},
    {"http_get", [](const Context& c) { return http_get(c.root, c.input, web_options(c)); }},
    {"web_search", [](const Context& c) { return web_search(c.input, web_options(c)); }},
    {"check_page", [](const Context& c) { return check_page(c.root, c.input, web_options(c)); }},
    {"open_url", [](const Context& c) { return open_url(c.input); }},
    {"http_check", [](const Context& c) { return http_check(c.input, web_options(c)); }},
};

const Entry* find_entry(std::string_view name) {
  for (const auto& entry : kTable) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Tools the run loop handles itself before any call reaches the executor.
constexpr std::string_view kRunLoopTools[] = {"update_plan", "spawn_subagent"};

}  // namespace

std::string execute_tool(const stdfs::path& root, const agent::ToolCall& call, const std::atomic<bool>& cancel) {
  return execute_tool(root, call, cancel, ReadScope{});
}

std::string execute_tool(const stdfs::path& root, const agent::ToolCall& call, const std::atomic<bool>& cancel,
                         const ReadScope& scope) {
  const Entry* entry = find_entry(call.name);
  if (!entry) return "error: unknown tool " + call.name;
  // A fault deep in a service must still end as an answer the run can go on with.
  try {
    return entry->run(Context{root, call.input, cancel, scope});
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

bool executor_handles(std::string_view name) { return find_entry(name) != nullptr; }

bool tool_is_available(std::string_view name) {
  return executor_handles(name) ||
         std::find(std::begin(kRunLoopTools), std::end(kRunLoopTools), name) != std::end(kRunLoopTools);
}

const std::vector<std::string_view>& executor_tool_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& entry : kTable) out.push_back(entry.name);
    return out;
  }();
  return names;
}

}  // namespace orvek::tools
