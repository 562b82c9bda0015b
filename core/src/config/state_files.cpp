#include "config/state_files.hpp"

#include <cerrno>
#include <string>

#include "base/fs.hpp"
#include "config/state_dir.hpp"
#include "platform/beneath.hpp"

namespace orvek::config {

namespace stdfs = std::filesystem;

namespace {

stdfs::path below_root(const stdfs::path& name) { return stdfs::path(kStateDirName) / name; }

Status failed(const char* what, const stdfs::path& project_root, const stdfs::path& name, int err) {
  const std::string shown = (project_state_dir(project_root) / name).string();
  if (err == EXDEV) {
    return make_error(std::string(what) + " " + shown +
                      ": the path leads outside the project through a link; Orvek Ziru keeps its state only in a "
                      "folder of the project");
  }
  return make_error(std::string(what) + " " + shown + ": " + fs::os_error_text(err));
}

}  // namespace

Status write_state_file(const stdfs::path& project_root, const stdfs::path& name, std::string_view data,
                        std::optional<unsigned> mode) {
  if (const int err = platform::write_file_beneath(project_root, below_root(name), data, platform::LinkAtName::Replace, mode); err != 0)
    return failed("cannot write", project_root, name, err);
  return {};
}

Status append_state_file(const stdfs::path& project_root, const stdfs::path& name, std::string_view data,
                         std::optional<unsigned> mode) {
  const int err = platform::append_file_beneath(project_root, below_root(name), data, mode);
  if (err != 0)
    return failed("cannot append to", project_root, name, err);
  return {};
}

Status remove_state_file(const stdfs::path& project_root, const stdfs::path& name) {
  const int err = platform::remove_beneath(project_root, below_root(name));
  if (err != 0 && err != ENOENT) return failed("cannot delete", project_root, name, err);
  return {};
}

}  // namespace orvek::config
