#include "config/state_dir.hpp"

#include <cerrno>
#include <system_error>

#include "base/fs.hpp"
#include "config/state_files.hpp"
#include "platform/beneath.hpp"

namespace orvek::config {

namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kOnlyInTheProject = ": Orvek Ziru keeps its state only in a folder of the project; ";

// The refusal for one folder of the state, looked at without following a
// link; none when it is a real folder or missing.
std::optional<std::string> folder_refusal(const stdfs::path& dir) {
  std::error_code ec;
  const stdfs::file_status st = stdfs::symlink_status(dir, ec);
  if (ec && st.type() != stdfs::file_type::not_found)
    return "cannot look at " + dir.string() + ": " + fs::os_error_text(ec.value());
  switch (st.type()) {
    case stdfs::file_type::not_found:
    case stdfs::file_type::directory:
      return std::nullopt;
    case stdfs::file_type::symlink:
      return dir.string() + " is a link, not a folder" + std::string(kOnlyInTheProject) + "remove the link";
    default:
      return dir.string() + " is not a folder" + std::string(kOnlyInTheProject) + "move it out of the way";
  }
}

// Creates the folder `relative` (beneath the project root) when missing,
// each folder on the way made and opened without following a link: a state
// folder swapped for a link meanwhile fails instead of leading the new
// folder, its bits or its locks elsewhere.
Status make_real_folder(const stdfs::path& project_root, const stdfs::path& relative, std::optional<unsigned> mode) {
  const stdfs::path dir = project_root / relative;
  if (auto refused = folder_refusal(dir)) return make_error(std::move(*refused));
  int err = platform::create_folders_nofollow_beneath(project_root, relative, mode);
  // The project's own folder, where a writer is asked to keep its state, is
  // made as it was named: it is the caller's choice, not the project's.
  if (err == ENOENT && !fs::entry_exists(project_root)) {
    if (Status made = fs::create_dirs(project_root); !made.ok()) return made;
    err = platform::create_folders_nofollow_beneath(project_root, relative, mode);
  }
  if (err == 0) return {};
  if (auto refused = folder_refusal(dir)) return make_error(std::move(*refused));
  if (err == ENOTDIR)
    return make_error(dir.string() + " could not be made: a link or file took the place of a folder on its way" +
                      std::string(kOnlyInTheProject) + "remove it");
  return make_error("cannot create folder " + dir.string() + ": " + fs::os_error_text(err));
}

}  // namespace

std::optional<std::string> state_dir_refusal(const stdfs::path& project_root, std::string_view sub) {
  const stdfs::path dir = project_state_dir(project_root);
  if (auto refused = folder_refusal(dir)) return refused;
  if (sub.empty()) return std::nullopt;
  return folder_refusal(dir / sub);
}

Result<stdfs::path> ensure_project_state_dir(const stdfs::path& project_root) {
  stdfs::path dir = project_state_dir(project_root);
  // Private to the user: it holds conversations, logs and the audit trail.
  if (Status made = make_real_folder(project_root, kStateDirName, fs::kSecretDirMode); !made.ok())
    return std::move(made).take_error();
  platform::EntryKind ignore{};
  if (platform::kind_beneath(project_root, stdfs::path(kStateDirName) / ".gitignore", ignore) == ENOENT) {
    if (Status written = write_state_file(project_root, ".gitignore", "*\n"); !written.ok())
      return std::move(written).take_error();
  }
  return dir;
}

Result<stdfs::path> ensure_project_state_subdir(const stdfs::path& project_root, std::string_view sub,
                                                std::optional<unsigned> mode) {
  auto dir = ensure_project_state_dir(project_root);
  if (!dir) return dir;
  if (Status made = make_real_folder(project_root, stdfs::path(kStateDirName) / sub, mode); !made.ok())
    return std::move(made).take_error();
  return dir.value() / sub;
}

}  // namespace orvek::config
