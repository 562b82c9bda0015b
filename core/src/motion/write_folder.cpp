#include "motion/write_folder.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "platform/beneath.hpp"

namespace orvek::motion {

namespace stdfs = std::filesystem;

namespace {

// What is at `path` itself, links not followed; none when nothing is.
std::optional<stdfs::file_status> entry_at(const stdfs::path& path, std::error_code& ec) {
  const stdfs::file_status status = stdfs::symlink_status(path, ec);
  if (status.type() == stdfs::file_type::not_found) {
    ec.clear();
    return std::nullopt;
  }
  return status;
}

}  // namespace

Result<stdfs::path> project_write_folder(const stdfs::path& root, const stdfs::path& relative) {
  stdfs::path at = root;
  std::string shown;
  for (const stdfs::path& part : relative.lexically_normal()) {
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.has_root_path()) {
      return make_error("`" + utf8::decode_lossy(relative.string()) + "` is not a folder inside the project");
    }
    at /= part;
    shown += utf8::decode_lossy(part.string()) + "/";
    std::error_code ec;
    auto entry = entry_at(at, ec);
    if (!entry && !ec) {
      // Made here, then looked at again: whatever took its place meanwhile
      // is judged like anything found.
      stdfs::create_directory(at, ec);
      if (ec && ec != std::errc::file_exists) {
        return make_error("could not create " + shown + ": " + fs::os_error_text(ec.value()));
      }
      entry = entry_at(at, ec);
    }
    if (ec) return make_error("could not look at " + shown + ": " + fs::os_error_text(ec.value()));
    if (!entry) return make_error("could not create " + shown);
    if (stdfs::is_symlink(*entry)) {
      return make_error(shown + " is a link, not a folder: Motion writes only into folders inside the project; "
                        "replace the link with a folder");
    }
    if (!stdfs::is_directory(*entry)) {
      return make_error(shown + " is not a folder: Motion needs a folder of that name to write into");
    }
  }
  return at;
}

Status write_project_file(const stdfs::path& root, const stdfs::path& relative, std::string_view data) {
  const stdfs::path normal = relative.lexically_normal();
  const std::string shown = utf8::decode_lossy(normal.generic_string());
  if (normal.has_parent_path()) {
    if (auto folder = project_write_folder(root, normal.parent_path()); !folder) return std::move(folder).take_error();
  }
  const int err = platform::write_file_beneath(root, normal, data);
  if (err == EXDEV) {
    return make_error(shown + " is a link that leads outside the project: Motion writes only inside the project; "
                      "remove the link");
  }
  if (err != 0) return make_error("could not write " + shown + ": " + fs::os_error_text(err));
  return {};
}

}  // namespace orvek::motion
