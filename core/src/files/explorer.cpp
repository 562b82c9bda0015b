#include "files/explorer.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "platform/dir_reader.hpp"
#include "platform/exclusive_create.hpp"

namespace orvek::files {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kSkippedFolders[] = {".git", "dist", "target", ".orvek-ziru", "node_modules"};
constexpr std::string_view kReservedChars = "/\\:*?\"<>|";

FileOpResult failure(FileOpErrorKind kind, std::string message, int os_error = 0) {
  return FileOpResult{std::nullopt, FileOpError{kind, std::move(message), os_error}};
}

FileOpResult system_failure(int err) { return failure(FileOpErrorKind::System, fs::os_error_text(err), err); }

FileOpResult already_exists(const stdfs::path& target) {
  return failure(FileOpErrorKind::AlreadyExists, target.string() + " already exists", EEXIST);
}

bool entry_exists(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::symlink_status(path, ec).type() != stdfs::file_type::not_found && !ec;
}

// Makes the folders above a new entry; the entry itself is created exclusively.
int ensure_parent(const stdfs::path& target) {
  const stdfs::path parent = target.parent_path();
  if (parent.empty()) return 0;
  std::error_code ec;
  stdfs::create_directories(parent, ec);
  return ec ? ec.value() : 0;
}

}  // namespace

Result<std::vector<FolderEntry>> list_directory(const stdfs::path& dir) {
  auto reader = platform::DirReader::open(dir);
  if (!reader.ok()) return std::move(reader).take_error();
  std::vector<FolderEntry> entries;
  int err = 0;
  while (auto entry = reader->next(err)) {
    const bool is_dir = entry->kind == platform::EntryKind::Directory;
    if (is_dir && std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders), entry->name) !=
                      std::end(kSkippedFolders)) {
      continue;
    }
    entries.push_back(FolderEntry{utf8::decode_lossy(entry->name), dir / entry->name, is_dir});
  }
  if (err != 0) return make_error(dir.string() + ": " + fs::os_error_text(err));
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
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  return sorted;
}

Result<std::string> validate_entry_name(std::string_view name) {
  const std::string_view trimmed = utf8::trim(name);
  if (trimmed.empty()) return make_error("name is empty");
  if (trimmed == "." || trimmed == "..") return make_error("that name is reserved");
  if (trimmed.find_first_of(kReservedChars) != std::string_view::npos) {
    return make_error("name contains a path separator or reserved character");
  }
  return std::string(trimmed);
}

FileOpResult create_folder(const stdfs::path& parent, std::string_view name) {
  auto checked = validate_entry_name(name);
  if (!checked.ok()) return failure(FileOpErrorKind::InvalidInput, checked.error());
  const stdfs::path target = parent / checked.value();
  if (entry_exists(target)) return already_exists(target);
  if (const int err = ensure_parent(target)) return system_failure(err);
  if (const int err = platform::create_new_dir(target)) {
    return err == EEXIST ? already_exists(target) : system_failure(err);
  }
  return FileOpResult{target, {}};
}

FileOpResult create_file(const stdfs::path& parent, std::string_view name) {
  auto checked = validate_entry_name(name);
  if (!checked.ok()) return failure(FileOpErrorKind::InvalidInput, checked.error());
  const stdfs::path target = parent / checked.value();
  if (entry_exists(target)) return already_exists(target);
  if (const int err = ensure_parent(target)) return system_failure(err);
  if (const int err = platform::create_new_file(target)) {
    return err == EEXIST ? already_exists(target) : system_failure(err);
  }
  return FileOpResult{target, {}};
}

FileOpResult rename_entry(const stdfs::path& entry, std::string_view new_name) {
  auto checked = validate_entry_name(new_name);
  if (!checked.ok()) return failure(FileOpErrorKind::InvalidInput, checked.error());
  // "dir/" names the same entry as "dir".
  stdfs::path source = entry;
  while (!source.has_filename() && source.has_relative_path()) source = source.parent_path();
  if (!source.has_filename()) {
    return failure(FileOpErrorKind::InvalidInput, "cannot rename the root");
  }
  const stdfs::path target = source.parent_path() / checked.value();
  // A name that is not UTF-8 is offered with U+FFFD in it: given back
  // unchanged, it still means this entry, not one spelled that way.
  if (target == source || utf8::decode_lossy(source.filename().string()) == checked.value()) {
    return FileOpResult{entry, {}};
  }
  if (entry_exists(target)) return already_exists(target);
  if (const int err = platform::rename_no_replace(source, target)) {
    return err == EEXIST ? already_exists(target) : system_failure(err);
  }
  return FileOpResult{target, {}};
}

bool is_real_folder(const stdfs::path& path) {
  std::error_code ec;
  const auto kind = stdfs::symlink_status(path, ec);
  return !ec && stdfs::is_directory(kind);
}

FileOpResult copy_file_to_new(const stdfs::path& from, const stdfs::path& to) {
  // The file is opened without following a link, in one step with the look
  // at what it is: a link put in its place meanwhile is copied as a link
  // below, never read through.
  const int err = platform::copy_to_new_file(from, to);
  if (err == 0) return FileOpResult{to, {}};
  if (err == EEXIST) return already_exists(to);
  std::error_code ec;
  if (err != ELOOP || !stdfs::is_symlink(stdfs::symlink_status(from, ec))) return system_failure(err);
  const stdfs::path leads_to = stdfs::read_symlink(from, ec);
  // A new link never replaces an entry, nor writes through one.
  if (!ec) stdfs::create_symlink(leads_to, to, ec);
  if (ec == std::errc::file_exists) return already_exists(to);
  if (ec) return system_failure(ec.value());
  return FileOpResult{to, {}};
}

FileOpResult delete_entry(const stdfs::path& entry) {
  std::error_code ec;
  const auto kind = stdfs::symlink_status(entry, ec);
  if (ec) return system_failure(ec.value());
  if (kind.type() == stdfs::file_type::not_found) return system_failure(ENOENT);
  if (stdfs::is_directory(kind)) {
    stdfs::remove_all(entry, ec);
  } else {
    stdfs::remove(entry, ec);
  }
  if (ec) return system_failure(ec.value());
  return FileOpResult{entry, {}};
}

}  // namespace orvek::files
