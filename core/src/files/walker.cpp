#include "files/walker.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "platform/dir_reader.hpp"

namespace orvek::files {

namespace stdfs = std::filesystem;

namespace {

// The name the state folder has in every project (config/state_dir.hpp,
// which this area sits below).
constexpr std::string_view kStateFolderName = ".orvek-ziru";

Error fs_error(const stdfs::path& path, const std::error_code& ec) {
  return make_error(path.string() + ": " + fs::os_error_text(ec.value()));
}

// The entry's name as it takes part in a relative path: not-UTF-8 parts become
// U+FFFD and backslashes count as separators.
void append_name_text(std::string& out, std::string_view raw) {
  const std::size_t from = out.size();
  if (utf8::is_valid(raw)) {
    out.append(raw);
  } else {
    out.append(utf8::decode_lossy(raw));
  }
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), '\\', '/');
}

// `relative` is the folder's own relative path ("" for the root); `full` its
// path as given, so listed files keep the caller's form of the root.
// Returns the errno of a failed read of this folder's entries (0 when none).
int walk_dir(platform::DirReader& reader, const std::string& full, const std::string& relative,
              const IgnoreRules& rules, std::vector<stdfs::path>& out) {
  std::string child_rel;
  std::string child_full;
  int err = 0;
  while (auto entry = reader.next(err)) {
    child_rel.assign(relative);
    if (!child_rel.empty()) child_rel.push_back('/');
    append_name_text(child_rel, entry->name);
    if (is_ignored(rules, child_rel)) continue;
    if (entry->kind == platform::EntryKind::Symlink) continue;
    child_full.assign(full);
    if (child_full.empty() || child_full.back() != '/') child_full.push_back('/');
    child_full.append(entry->name);
    if (entry->kind == platform::EntryKind::Directory) {
      // Our own state (the index, sessions, checkpoints) is never one of the
      // project's files, wherever a project was opened.
      if (entry->name == kStateFolderName) continue;
      auto sub = reader.open_child(entry->name);
      if (sub.ok()) (void)walk_dir(sub.value(), child_full, child_rel, rules, out);
      continue;
    }
    out.emplace_back(child_full);
  }
  return err;
}

}  // namespace

std::optional<stdfs::path> find_git_root(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path current = stdfs::absolute(path, ec);
  if (ec) current = path;
  const auto status = stdfs::status(current, ec);
  if (!ec && stdfs::exists(status) && !stdfs::is_directory(status)) {
    if (!current.has_parent_path() || current.parent_path() == current) return std::nullopt;
    current = current.parent_path();
  }
  while (true) {
    std::error_code probe_ec;
    const auto git = stdfs::symlink_status(current / ".git", probe_ec);
    if (!probe_ec && git.type() != stdfs::file_type::not_found) return current;
    if (!current.has_parent_path()) return std::nullopt;
    stdfs::path parent = current.parent_path();
    if (parent == current) return std::nullopt;
    current = std::move(parent);
  }
}

Result<std::vector<stdfs::path>> walk_files(const stdfs::path& root, const IgnoreRules& rules) {
  auto reader = platform::DirReader::open(root);
  if (!reader.ok()) return std::move(reader).take_error();
  std::vector<stdfs::path> out;
  if (const int err = walk_dir(reader.value(), root.native(), std::string(), rules, out); err != 0) {
    return make_error(root.string() + ": " + fs::os_error_text(err));
  }
  return out;
}

Result<ProjectFiles> list_project_files(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path canonical = stdfs::canonical(path, ec);
  if (ec) return fs_error(path, ec);
  stdfs::path root = find_git_root(canonical).value_or(canonical);
  const IgnoreRules rules = load_ignore_rules(root);
  auto files = walk_files(root, rules);
  if (!files.ok()) return std::move(files).take_error();
  return ProjectFiles{std::move(root), std::move(files).value()};
}

}  // namespace orvek::files
