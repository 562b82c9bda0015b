#include "config/state_dir.hpp"

#include <system_error>

#include "base/fs.hpp"

namespace orvek::config {

Result<std::filesystem::path> ensure_project_state_dir(const std::filesystem::path& project_root) {
  std::filesystem::path dir = project_state_dir(project_root);
  // Private to the user: it holds conversations, logs and the audit trail.
  if (Status made = fs::create_dirs(dir, fs::kSecretDirMode); !made.ok()) return std::move(made).take_error();
  std::filesystem::path ignore = dir / ".gitignore";
  std::error_code ec;
  if (!std::filesystem::exists(ignore, ec)) {
    if (Status written = fs::write_file_atomic(ignore, "*\n"); !written.ok()) return std::move(written).take_error();
  }
  return dir;
}

}  // namespace orvek::config
