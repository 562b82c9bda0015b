#include "app/app.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "app/workflows_screen.hpp"
#include "session/folder.hpp"
#include "session/presence.hpp"
#include "workflows/workflow_ops.hpp"
#include "app/attach.hpp"
#include "git/own_git.hpp"
#include "app/conversation_bridge.hpp"
#include "app/explorer.hpp"
#include "app/project.hpp"
#include "base/join.hpp"
#include "base/utf8.hpp"
#include "host/opener.hpp"

namespace orvek::desktop {

namespace {

std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

// The non-empty, trimmed pieces of a comma-separated list.
std::vector<std::string> comma_pieces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    auto piece = utf8::trim(text.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string format_limit(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc{}) return {};
  return std::string(buf, end);
}

std::string trimmed_project(const ProjectState& project) { return std::string(utf8::trim(project.opened)); }
std::string trimmed_project(const App& app) { return trimmed_project(app.project); }

bool job_running(const Jobs& jobs) { return jobs.lines[static_cast<std::size_t>(JobKind::Action)].running.has_value(); }

bool section_open(const LayoutState& layout, const std::string& id, bool first) {
  auto it = layout.sections_open.find(id);
  return it == layout.sections_open.end() ? first : it->second;
}

void set_section_open(LayoutState& layout, const std::string& id, bool open) { layout.sections_open[id] = open; }

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto parts = [](const std::filesystem::path& p) {
    std::string text = p.generic_string();
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
    std::vector<std::string> out;
    std::size_t start = 0;
    const bool absolute = !text.empty() && text[0] == '/';
    while (start <= text.size()) {
      std::size_t end = text.find('/', start);
      if (end == std::string::npos) end = text.size();
      std::string piece = text.substr(start, end - start);
      if (!piece.empty() && piece != ".") out.push_back(piece);
      start = end + 1;
    }
    if (absolute) out.insert(out.begin(), "/");
    return out;
  };
  return parts(a) == parts(b);
}

App App::create(std::optional<std::filesystem::path> cwd) {
  App app;
  app.hooks.send_message = [](App& a) { send_message_from_app(a); };
  app.hooks.open_url = [](const std::string& url) { (void)host::open_url_in_browser(url); };
  // 1. Project folder.
  app.project.path = cwd ? utf8::decode_lossy(cwd->string()) : std::string(".");
  app.project.opened = app.project.path;
  // 2. Settings.
  app.conversation.settings = config::load_settings();
  const auto& s = app.conversation.settings;
  app.layout.explorer_open = s.layout.explorer_open;
  app.layout.chat_beside_editor = s.layout.chat_open;
  app.layout.chat_width = s.layout.chat_width;
  app.layout.compose_height = s.layout.compose_height;
  // 3. Settings-screen inputs.
  app.settings_screen.settings_on_disk = app.conversation.settings;
  app.settings_screen.name_text = s.user.name.value_or("");
  app.settings_screen.email_text = s.user.email.value_or("");
  app.settings_screen.session_limit_text = s.budget.session_limit ? format_limit(*s.budget.session_limit) : "";
  app.settings_screen.daily_limit_text = s.budget.daily_limit ? format_limit(*s.budget.daily_limit) : "";
  app.settings_screen.patterns_text = join(s.policy.denied_patterns, "\n");
  // 4. Work folder.
  if (s.work_folder) {
    app.work.folder = *s.work_folder;
  } else if (auto home = unicode_env("HOME")) {
    // The home folder plays the part the user profile folder plays on Windows.
    app.work.folder = (std::filesystem::path(*home) / "Documents").string();
  } else {
    app.work.folder = app.project.path;
  }
  // 5. Linked repositories, and what the status line says of the project's
  // state folder.
  load_linked_repos(app, app.project.path);
  // The session's mark in the folder it starts in, as the console's; the
  // status line tells of another session working there.
  app.conversation.project_root = std::filesystem::path(trimmed_project(app));
  std::error_code marked;
  if (std::filesystem::is_directory(app.conversation.project_root, marked) && session::mark_folder(app.conversation)) {
    app.project.status = session::another_session_text();
  }
  tell_state_folder_refusal(app, std::filesystem::path(trimmed_project(app)));
  // Where the kernel cannot hold our own git commands, the user is told once.
  if (const auto notice = git::no_kernel_rule_notice()) {
    app.project.status = app.project.status.empty() ? *notice : app.project.status + " " + *notice;
  }
  // The folder's stored conversation, taken up as opening the folder would:
  // shown, it is the one the next request goes on with and the one a
  // screen change stores back.
  load_mode_session(app);
  // 6. The Output tab's help text.
  app.project.output_text = kOutputHelp;
  // 7. Workflows.
  reload_workflows(app.workflows);
  // 8. Developer attachments.
  if (auto list = unicode_env("ORVEK_DEV_ATTACH")) {
    for (auto& piece : comma_pieces(*list)) attach_path(app, piece);
  }
  // 9. Developer files.
  if (auto list = unicode_env("ORVEK_DEV_OPEN")) {
    const std::filesystem::path root(trimmed_project(app));
    for (auto& piece : comma_pieces(*list)) open_file_in_editor(app, root / piece);
  }
  return app;
}

}  // namespace orvek::desktop
