/*
 * Lists, creates, renames, copies and deletes entries inside one project folder. Each operation
 * first makes its paths relative to the root with within(), then hands root and relative path to a
 * platform call that does the work on disk. Those calls answer with an errno value, 0 for success,
 * which becomes a message; EXDEV stands for a path that leads out of the project. A change that
 * succeeds is reported as the path of the entry concerned.
 */
#include "files/explorer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "platform/beneath.hpp"
#include "platform/dir_reader.hpp"

namespace orvek::files {

namespace stdfs = std::filesystem;

namespace {

// Matched by exact spelling and for folders alone: a file called "target" is still listed.
constexpr std::string_view kSkippedFolders[] = {".git", "dist", "target", ".orvek-ziru", "node_modules"};
constexpr std::string_view kReservedChars = "/\\:*?\"<>|";

FileOpResult failure(FileOpErrorKind kind, std::string message, int os_error = 0) {
  return FileOpResult{std::nullopt, FileOpError{kind, std::move(message), os_error}};
}

FileOpResult system_failure(int err) { return failure(FileOpErrorKind::System, fs::os_error_text(err), err); }

FileOpResult already_exists(const stdfs::path& target) {
  return failure(FileOpErrorKind::AlreadyExists, target.string() + " already exists", EEXIST);
}

std::string leads_out(const stdfs::path& path) {
  return path.string() + " is outside the project, or reached through a link that leads out of it";
}

// EEXIST gets a kind of its own, so a caller can tell a taken name from other failures. `path`
// should be the one at fault, since the messages for EEXIST and EXDEV name it.
FileOpResult failure_at(const stdfs::path& path, int err) {
  if (err == EEXIST) return already_exists(path);
  if (err == EXDEV) return failure(FileOpErrorKind::System, leads_out(path), EXDEV);
  return system_failure(err);
}

std::string gib_text(std::uint64_t bytes) {
  // Rounds to the nearest tenth, the added 2^29 being half a unit: 1124 MiB is 10.98 tenths, plus
  // 0.5 and cut gives 11, shown as 1.1 GiB.
  const std::uint64_t tenths = (bytes * 10 + (1ull << 29)) >> 30;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GiB";
}

// The path below the root ("" for the root itself), or nothing when it is
// spelled outside it.
std::optional<stdfs::path> within(const stdfs::path& root, const stdfs::path& path) {
  // Appending an empty component gives both sides a closing slash, so "/p" and "/p/" compare
  // equal. This looks at spelling alone, not at the disk.
  if ((path.lexically_normal() / "") == (root.lexically_normal() / "")) return stdfs::path();
  return platform::relative_beneath(root, path);
}

// Makes the new entry `name` in `parent` (folders above it as needed).
FileOpResult create_entry(const stdfs::path& root, const stdfs::path& parent, std::string_view name, bool folder) {
  auto checked = validate_entry_name(name);
  if (!checked.ok()) return failure(FileOpErrorKind::InvalidInput, checked.error());
  const stdfs::path target = parent / checked.value();
  const auto rel = within(root, target);
  if (!rel || rel->empty()) return failure_at(target, EXDEV);
  // No look for an existing entry comes first; a taken name shows as the EEXIST of the call
  // itself.
  const int err = folder ? platform::create_new_folder_beneath(root, *rel) : platform::create_new_file_beneath(root, *rel);
  if (err != 0) return failure_at(target, err);
  return FileOpResult{target, {}};
}

}  // namespace

Result<std::vector<FolderEntry>> list_directory(const stdfs::path& root, const stdfs::path& dir) {
  const auto rel = within(root, dir);
  if (!rel) return make_error(leads_out(dir));
  platform::DirReader reader;
  if (const int open_err = platform::open_folder_beneath(root, *rel, reader); open_err != 0) {
    if (open_err == EXDEV) return make_error(leads_out(dir));
    return make_error(dir.string() + ": " + fs::os_error_text(open_err));
  }
  std::vector<FolderEntry> entries;
  int err = 0;
  // next() gives nothing both at the end and on an error, so `err` is looked at after the loop. A
  // folder read halfway gives an error, not a partial list.
  while (auto entry = reader.next(err)) {
    const bool is_dir = entry->kind == platform::EntryKind::Directory;
    if (is_dir && std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders), entry->name) !=
                      std::end(kSkippedFolders)) {
      continue;
    }
    // The name is for display and may hold U+FFFD; the path keeps the raw bytes, so it still finds
    // the entry.
    entries.push_back(FolderEntry{utf8::decode_lossy(entry->name), dir / entry->name, is_dir});
  }
  if (err != 0) return make_error(dir.string() + ": " + fs::os_error_text(err));
  // Names are lower-cased once each rather than in every comparison. Sorting positions keeps keys
  // and entries matched: folders "b" and "Zed" with files "a" and "B" come out as b, Zed, a, B.
  std::vector<std::string> keys;
  std::vector<std::size_t> order(entries.size());
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    keys.push_back(utf8::to_lower(entries[i].name));
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (entries[a].is_dir != entries[b].is_dir) return entries[a].is_dir;
    return keys[a] < keys[b];
  });
  std::vector<FolderEntry> sorted;
  sorted.reserve(entries.size());
  // Each position occurs once in `order`, so no entry is moved from twice.
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  return sorted;
}

// With separators, "." and ".." refused, the result is a single path component, so joining it to a
// folder cannot climb out of that folder. Callers must use the returned text, which is trimmed,
// not the one they passed in.
Result<std::string> validate_entry_name(std::string_view name) {
  const std::string_view trimmed = utf8::trim(name);
  if (trimmed.empty()) return make_error("name is empty");
  if (trimmed == "." || trimmed == "..") return make_error("that name is reserved");
  if (trimmed.find_first_of(kReservedChars) != std::string_view::npos) {
    return make_error("name contains a path separator or reserved character");
  }
  return std::string(trimmed);
}

FileOpResult create_folder(const stdfs::path& root, const stdfs::path& parent, std::string_view name) {
  return create_entry(root, parent, name, true);
}

FileOpResult create_file(const stdfs::path& root, const stdfs::path& parent, std::string_view name) {
  return create_entry(root, parent, name, false);
}

FileOpResult rename_entry(const stdfs::path& root, const stdfs::path& entry, std::string_view new_name) {
  auto checked = validate_entry_name(new_name);
  if (!checked.ok()) return failure(FileOpErrorKind::InvalidInput, checked.error());
  // "dir/" names the same entry as "dir".
  stdfs::path source = entry;
  while (!source.has_filename() && source.has_relative_path()) source = source.parent_path();
  // Stripping slashes from "/" stops with no name left, and an empty path never had one.
  if (!source.has_filename()) {
    return failure(FileOpErrorKind::InvalidInput, "cannot rename the root");
  }
  const stdfs::path target = source.parent_path() / checked.value();
  // A name that is not UTF-8 is offered with U+FFFD in it: given back
  // unchanged, it still means this entry, not one spelled that way.
  if (target == source || utf8::decode_lossy(source.filename().string()) == checked.value()) {
    return FileOpResult{entry, {}};
  }
  const auto from = within(root, source);
  const auto to = within(root, target);
  if (!from || from->empty()) return failure_at(source, EXDEV);
  if (!to || to->empty()) return failure_at(target, EXDEV);
  // EEXIST concerns the new name; other codes are reported against the source.
  if (const int err = platform::rename_beneath(root, *from, *to)) return failure_at(err == EEXIST ? target : source, err);
  return FileOpResult{target, {}};
}

bool is_real_folder(const stdfs::path& root, const stdfs::path& path) {
  const auto rel = within(root, path);
  platform::EntryKind kind = platform::EntryKind::Other;
  // `rel` is tested first because the next operand reads through it. A failed look at the disk
  // answers false, just like a path outside the root.
  return rel && platform::kind_beneath(root, *rel, kind) == 0 && kind == platform::EntryKind::Directory;
}

FileOpResult copy_file_to_new(const stdfs::path& root, const stdfs::path& from, const stdfs::path& to) {
  const auto source = within(root, from);
  const auto target = within(root, to);
  if (!source || source->empty()) return failure_at(from, EXDEV);
  if (!target || target->empty()) return failure_at(to, EXDEV);
  // The file is opened without following a link, in one step with the look
  // at what it is; a link is then followed only while it stays beneath the
  // root, so the copy always holds a file of the project.
  bool link = false;
  int err = platform::copy_file_beneath(root, *source, *target);
  // The first call does not follow links, so ELOOP here means the source is a link. From the
  // second call the same code means that the links go round in a circle.
  if (err == ELOOP) {
    link = true;
    err = platform::copy_file_beneath(root, *source, *target, true);
  }
  if (err == 0) return FileOpResult{to, {}};
  // Figures are given only when they bear out the shortage. If the cost cannot be read, or there
  // is room by now, the general message at the end is used.
  if (err == ENOSPC) {
    std::uint64_t data = 0, free_bytes = 0;
    if (platform::copy_cost_beneath(root, *source, data, free_bytes, link) == 0 && data > free_bytes) {
      return failure(FileOpErrorKind::System,
                     "not enough free space: the copy needs " + gib_text(data) + ", " + gib_text(free_bytes) + " free",
                     ENOSPC);
    }
  }
  // EEXIST is about the place of the copy, not the link, so it keeps its usual message.
  if (link && err != EEXIST) {
    // A second link would send edits of "the copy" to the original; a copy
    // of what lies outside would bring that into the project.
    const std::string shown = from.string() + " is a link ";
    switch (err) {
      case EXDEV:
        return failure(FileOpErrorKind::System, shown + "that leads outside the project; only a link to a file "
                                                        "inside it can be duplicated", err);
      case ENOENT:
        return failure(FileOpErrorKind::System, shown + "whose target is missing", err);
      case EISDIR:
        return failure(FileOpErrorKind::System, shown + "to a folder; only files can be duplicated", err);
      case ELOOP:
        return failure(FileOpErrorKind::System, shown + "that leads round in a loop", err);
      default:
        break;
    }
  }
  return failure_at(to, err);
}

FileOpResult delete_entry(const stdfs::path& root, const stdfs::path& entry) {
  const auto rel = within(root, entry);
  // An empty relative path is the root: refusing it keeps the project folder itself from being
  // deleted.
  if (!rel || rel->empty()) return failure_at(entry, EXDEV);
  if (const int err = platform::remove_beneath(root, *rel); err != 0) return failure_at(entry, err);
  return FileOpResult{entry, {}};
}

}  // namespace orvek::files
