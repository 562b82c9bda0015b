/*
 * Decides which of a project's linked folders count as confirmed by the user, and maintains the
 * per-user record behind that decision. Projects and link targets are resolved to real paths and
 * then turned into keys, and the same two steps serve writing and lookup, so a change to either
 * step would orphan the entries already stored. Reading goes from the project's list through the
 * record to a filtered list, with the refusal rules applied again each time. Confirming and
 * forgetting both edit the record through one locked load, change and write cycle.
 */
#include "config/workspace_trust.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/stored_file.hpp"
#include "base/utf8.hpp"
#include "config/paths.hpp"
#include "platform/file_lock.hpp"

namespace orvek::config {

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kRecordFile = "linked-repos.json";

// The confirmed links of each project, in the order they were first recorded.
using Record = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Made absolute, links and ".." resolved as far as the path exists, without
// a trailing separator.
stdfs::path resolved(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path out = stdfs::absolute(path, ec);
  if (ec) out = path;
  stdfs::path real = stdfs::weakly_canonical(out, ec);
  // weakly_canonical clears ec when it succeeds, so this tests that call alone and not the
  // absolute() before it. On failure the path is only tidied as text: ".." is folded but links
  // stay unresolved.
  out = ec ? out.lexically_normal() : std::move(real);
  while (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
  return out;
}

// A path as the record keeps it: its text when that is UTF-8 (an absolute
// path begins with "/"), else "hex:" and its bytes, so that no two folders
// share a key.
std::string key_of(const stdfs::path& path) {
  const std::string& text = path.native();
  if (utf8::is_valid(text)) return text;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "hex:";
  for (const char c : text) {
    // The cast keeps bytes from 0x80 up positive where char is signed; a negative value would
    // index outside kHex. The two bytes 2f ff become "hex:2fff".
    const auto byte = static_cast<unsigned char>(c);
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

Result<Record> parse_record(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc.ok()) return std::move(doc).take_error();
  if (!doc->is_object()) return json::invalid_type(doc.value(), "struct ConfirmedLinks");
  Record record;
  const auto projects = doc->find("projects");
  // An object without "projects" is a valid, empty record, so update_record does not treat such a
  // file as unreadable.
  if (projects == doc->end()) return record;
  if (!projects->is_object()) return json::invalid_type(*projects, "a map");
  for (const auto& [project, links] : projects->items()) {
    auto list = json::as_string_list(links);
    // One bad list fails the whole text rather than dropping that project alone.
    if (!list.ok()) return std::move(list).take_error();
    record.emplace_back(project, std::move(list.value()));
  }
  return record;
}

std::string render_record(const Record& record) {
  Json projects = Json::object();
  for (const auto& [project, links] : record) projects[project] = links;
  Json root = Json::object();
  root["projects"] = std::move(projects);
  return json::pretty(root);
}

// The record; empty when the file is missing or cannot be read, so that a
// damaged file trusts nothing.
Record load_record() {
  auto bytes = fs::read_file(confirmed_links_path());
  if (!bytes.ok()) return {};
  auto record = parse_record(bytes.value());
  return record.ok() ? std::move(record.value()) : Record{};
}

// Null when the project has no entry. The pointer reaches into `record`, so it holds only while
// that record lives unchanged.
const std::vector<std::string>* links_of(const Record& record, const std::string& project) {
  for (const auto& [key, links] : record) {
    if (key == project) return &links;
  }
  return nullptr;
}

// Loads the record under its lock, lets `change` edit it and writes it back
// when `change` says it changed anything. An unreadable file is moved aside
// before it is replaced.
template <typename Change>
Status update_record(Change&& change) {
  const stdfs::path path = confirmed_links_path();
  if (auto made = fs::create_dirs(path.parent_path(), fs::kSecretDirMode); !made) return made;
  auto lock = platform::lock_state_file(path);
  if (!lock.ok()) return std::move(lock).take_error();
  if (auto guarded = move_aside_if_unreadable(path, [](std::string_view text) { return parse_record(text).ok(); });
      !guarded)
    return guarded;
  // Loaded only once the lock is held; a record read earlier could miss another program's edit,
  // and the write below would then erase it.
  Record record = load_record();
  if (!change(record)) return {};
  return fs::write_file_atomic(path, render_record(record), fs::kSecretFileMode);
}

}  // namespace

stdfs::path confirmed_links_path() { return app_config_dir() / kRecordFile; }

stdfs::path link_target(const stdfs::path& project_root, std::string_view repo_path) {
  const stdfs::path given{std::string(repo_path)};
  // With the project at "/home/u/app" and no links on the way, "../lib" gives "/home/u/lib".
  return resolved(given.is_absolute() ? given : project_root / given);
}

std::optional<std::string> link_target_refusal(const stdfs::path& target) {
  // Expects a path that resolved() has already treated; an unresolved link to one of these folders
  // would pass every test here.
  if (!target.has_relative_path()) return "that is the root of the file system";
  for (const stdfs::path& home : home_folders()) {
    const stdfs::path real_home = resolved(home);
    if (target == real_home) return "that is your home folder";
    // With the home folder at "/home/u", "/home" is refused here, while "/home/u/work" goes on to
    // the settings tests.
    if (fs::path_is_within(real_home, target)) return "it holds your home folder";
  }
  const stdfs::path settings = resolved(app_config_dir());
  if (fs::path_is_within(settings, target)) return "it holds the settings folder, where your keys are kept";
  if (fs::path_is_within(target, settings)) return "it is inside the settings folder, where your keys are kept";
  return std::nullopt;
}

std::vector<LinkTrust> linked_repo_trust(const stdfs::path& project_root, const Workspace& workspace) {
  std::vector<LinkTrust> out;
  if (workspace.repos.empty()) return out;
  const Record record = load_record();
  const std::vector<std::string>* links = links_of(record, key_of(resolved(project_root)));
  for (const Repo& repo : workspace.repos) {
    // Resolved afresh on each call: if a link on the path now leads elsewhere, the key differs
    // from the recorded one and the repository drops back to Unconfirmed.
    const stdfs::path target = link_target(project_root, repo.path);
    // Tested before the record, so an entry there cannot make a refused folder Confirmed.
    if (link_target_refusal(target)) {
      out.push_back(LinkTrust::Refused);
    } else if (links != nullptr && std::ranges::find(*links, key_of(target)) != links->end()) {
      out.push_back(LinkTrust::Confirmed);
    } else {
      out.push_back(LinkTrust::Unconfirmed);
    }
  }
  return out;
}

Workspace trusted_workspace(const stdfs::path& project_root) {
  Workspace workspace = load_workspace(project_root);
  const std::vector<LinkTrust> trust = linked_repo_trust(project_root, workspace);
  Workspace out;
  for (std::size_t i = 0; i < workspace.repos.size(); ++i) {
    // Indexing by i relies on linked_repo_trust giving exactly one entry per repository, in order.
    if (trust[i] == LinkTrust::Confirmed) out.repos.push_back(std::move(workspace.repos[i]));
  }
  return out;
}

Status confirm_linked_repo(const stdfs::path& project_root, std::string_view repo_path) {
  const stdfs::path target = link_target(project_root, repo_path);
  if (auto refusal = link_target_refusal(target)) {
    return make_error(utf8::decode_lossy(target.native()) + " cannot be linked: " + *refusal);
  }
  const std::string project = key_of(resolved(project_root));
  const std::string link = key_of(target);
  return update_record([&](Record& record) {
    for (auto& [key, links] : record) {
      if (key != project) continue;
      // Already recorded: false skips the write, and the caller still gets success.
      if (std::ranges::find(links, link) != links.end()) return false;
      links.push_back(link);
      return true;
    }
    record.emplace_back(project, std::vector<std::string>{link});
    return true;
  });
}

Status forget_linked_repo(const stdfs::path& project_root, std::string_view repo_path, const Workspace& remaining) {
  const std::string link = key_of(link_target(project_root, repo_path));
  for (const Repo& repo : remaining.repos) {
    // Compared by key rather than by text, since "../lib" and "/home/u/lib" can name one folder,
    // whose confirmation must then stay.
    if (key_of(link_target(project_root, repo.path)) == link) return {};
  }
  const std::string project = key_of(resolved(project_root));
  std::error_code ec;
  // With no record there is nothing to drop, and returning here avoids creating the settings
  // folder just to find that out.
  if (!stdfs::exists(confirmed_links_path(), ec)) return {};
  return update_record([&](Record& record) {
    bool changed = false;
    for (auto& [key, links] : record) {
      if (key == project) changed = std::erase(links, link) > 0;
    }
    // Drops a project whose last link has gone. It runs after the loop because erasing entries
    // inside it would invalidate the iteration.
    std::erase_if(record, [](const auto& entry) { return entry.second.empty(); });
    return changed;
  });
}

}  // namespace orvek::config
