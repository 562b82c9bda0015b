#include "config/workspace.hpp"

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "config/state_files.hpp"
#include "config/workspace_trust.hpp"

namespace orvek::config {

namespace {

namespace stdfs = std::filesystem;

Result<Repo> parse_repo(const Json& value) {
  auto rec = json::Record::open_struct(value, "Repo", {"name", "path"});
  if (!rec.ok()) return std::move(rec).take_error();
  auto name = rec->string("name");
  if (!name.ok()) return std::move(name).take_error();
  auto path = rec->string("path");
  if (!path.ok()) return std::move(path).take_error();
  return Repo{std::move(name.value()), std::move(path.value())};
}

// The path's parts with empty and inner "." parts dropped, so that
// "/a/b/", "/a//b" and "/a/./b" all compare equal to "/a/b".
std::vector<std::string> parts(const stdfs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    const std::string s = part.string();
    if (s.empty() || (s == "." && !out.empty())) continue;
    out.push_back(s);
  }
  return out;
}

std::string display(const stdfs::path& p) { return utf8::decode_lossy(p.string()); }

// The last part when it names a folder, none for "/", "." or "..".
std::optional<std::string> last_name(const stdfs::path& p) {
  const auto ps = parts(p);
  if (ps.empty()) return std::nullopt;
  const auto& last = ps.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return utf8::decode_lossy(last);
}

constexpr const char* kWorkspaceFile = "workspace.json";

}  // namespace

Result<Workspace> parse_workspace(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc.ok()) return std::move(doc).take_error();
  auto rec = json::Record::open_struct(doc.value(), "Workspace", {"repos"});
  if (!rec.ok()) return std::move(rec).take_error();
  Workspace ws;
  const Json* repos = rec->find("repos");
  if (repos == nullptr) return ws;
  if (!repos->is_array()) return json::invalid_type(*repos, "a sequence");
  for (const auto& item : *repos) {
    auto repo = parse_repo(item);
    if (!repo.ok()) return std::move(repo).take_error();
    ws.repos.push_back(std::move(repo.value()));
  }
  return ws;
}

std::string render_workspace(const Workspace& workspace) {
  Json repos = Json::array();
  for (const auto& r : workspace.repos) {
    Json item = Json::object();
    item["name"] = r.name;
    item["path"] = r.path;
    repos.push_back(std::move(item));
  }
  Json root = Json::object();
  root["repos"] = std::move(repos);
  return json::pretty(root);
}

Workspace load_workspace(const stdfs::path& project_root) {
  // A list behind a state folder that is a link is another folder's. One
  // that cannot be read is moved aside by the read, which tells the user.
  if (state_dir_refusal(project_root)) return {};
  auto text = read_state_file(project_root, kWorkspaceFile, kSmallRecordLimit);
  if (!text || !text.value()) return {};
  auto ws = parse_workspace(*text.value());
  return ws.ok() ? std::move(ws.value()) : Workspace{};
}

WorkspaceLoad load_workspace_checked(const stdfs::path& project_root) {
  WorkspaceLoad out;
  if (auto refused = state_dir_refusal(project_root)) {
    out.problem = std::move(*refused);
    return out;
  }
  auto text = read_state_file(project_root, kWorkspaceFile, kSmallRecordLimit);
  if (!text) {
    out.problem = text.error();
    return out;
  }
  if (!text.value()) return out;
  auto ws = parse_workspace(*text.value());
  if (ws.ok()) {
    out.workspace = std::move(ws.value());
    return out;
  }
  out.problem = ws.error();
  if (auto moved = move_state_file_aside(project_root, kWorkspaceFile, ws.error()); moved.ok())
    out.moved_aside = moved.value();
  return out;
}

Status save_workspace(const stdfs::path& project_root, const Workspace& workspace) {
  if (auto st = ensure_project_state_dir(project_root); !st) return std::move(st).take_error();
  if (auto guarded = guard_state_file_before_save(project_root, kWorkspaceFile, kSmallRecordLimit,
                                      [](std::string_view text) { return parse_workspace(text).ok(); }); !guarded)
    return guarded;
  return write_state_file(project_root, kWorkspaceFile, render_workspace(workspace));
}

Result<Workspace> add_linked_repo(const stdfs::path& project_root, const stdfs::path& folder) {
  Workspace ws = load_workspace(project_root);
  const std::string text = display(folder);
  const bool is_root = parts(folder) == parts(project_root);
  bool known = false;
  for (const auto& r : ws.repos) known = known || r.path == text;
  // Linking here is the user's confirmation, also of a link the project's
  // file already named; it is recorded first, so a link is never listed as
  // made here without it.
  if (!is_root) {
    if (auto confirmed = confirm_linked_repo(project_root, text); !confirmed) return std::move(confirmed).take_error();
  }
  if (!is_root && !known) ws.repos.push_back(Repo{last_name(folder).value_or(text), text});
  if (auto st = save_workspace(project_root, ws); !st) return std::move(st).take_error();
  return ws;
}

Result<Workspace> remove_linked_repo(const stdfs::path& project_root, std::string_view path_text) {
  Workspace ws = load_workspace(project_root);
  std::erase_if(ws.repos, [&](const Repo& r) { return r.path == path_text; });
  if (auto st = save_workspace(project_root, ws); !st) return std::move(st).take_error();
  // A link made again later, by whoever writes the project's file, is not
  // trusted on the strength of this one.
  if (auto forgot = forget_linked_repo(project_root, path_text, ws); !forgot) return std::move(forgot).take_error();
  return ws;
}

std::optional<stdfs::path> resolve_repo_root(const stdfs::path& project_root, std::string_view repo) {
  if ((repo.size() == 7 && utf8::equals_ignore_ascii_case(repo, "primary")) || utf8::trim(repo).empty()) {
    return project_root;
  }
  for (const auto& r : trusted_workspace(project_root).repos) {
    if ((r.name.size() == repo.size() && utf8::equals_ignore_ascii_case(r.name, repo)) || r.path == repo) {
      return stdfs::path(r.path);
    }
  }
  return std::nullopt;
}

}  // namespace orvek::config
