#include "config/state_dir.hpp"

#include <system_error>

#include "base/fs.hpp"
#include "config/state_files.hpp"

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

// Creates `dir` when missing, then looks again: what was made, or found,
// must be a real folder.
Status make_real_folder(const stdfs::path& dir, std::optional<unsigned> mode) {
  if (auto refused = folder_refusal(dir)) return make_error(std::move(*refused));
  if (Status made = fs::create_dirs(dir, mode); !made.ok()) return made;
  if (auto refused = folder_refusal(dir)) return make_error(std::move(*refused));
  return {};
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
  if (Status made = make_real_folder(dir, fs::kSecretDirMode); !made.ok()) return std::move(made).take_error();
  stdfs::path ignore = dir / ".gitignore";
  std::error_code ec;
  if (!stdfs::exists(ignore, ec)) {
    if (Status written = write_state_file(project_root, ".gitignore", "*\n"); !written.ok())
      return std::move(written).take_error();
  }
  return dir;
}

Result<stdfs::path> ensure_project_state_subdir(const stdfs::path& project_root, std::string_view sub,
                                                std::optional<unsigned> mode) {
  auto dir = ensure_project_state_dir(project_root);
  if (!dir) return dir;
  stdfs::path folder = dir.value() / sub;
  if (Status made = make_real_folder(folder, mode); !made.ok()) return std::move(made).take_error();
  return folder;
}

}  // namespace orvek::config
