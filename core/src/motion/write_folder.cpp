#include "motion/write_folder.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "motion/project.hpp"
#include "platform/beneath.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/this_process.hpp"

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

// The folder the link `relative` leads to, below the root with no link left
// on the way, or the refusal naming the link as `shown`. The user's link to
// another folder of the project is followed, as when Motion reads it; one
// that leads out, or into the repository's or the program's own records,
// is not.
Result<stdfs::path> linked_folder(const stdfs::path& root, const stdfs::path& relative, const std::string& shown) {
  stdfs::path real;
  const int err = platform::linked_folder_beneath(root, relative, real);
  if (err == EXDEV) {
    return make_error(shown + " " + std::string(kLeadsOut) +
                      ": Motion writes only into folders inside the project; replace the link with a folder");
  }
  if (err == ENOENT) {
    return make_error(shown + " is a link to a folder that does not exist: make that folder, or replace the link "
                      "with a folder");
  }
  if (err == ENOTDIR) return make_error(shown + " is a link, but not to a folder: Motion needs a folder to write into");
  if (err != 0) return make_error("could not follow the link " + shown + ": " + fs::os_error_text(err));
  const bool records = std::any_of(real.begin(), real.end(), [](const stdfs::path& part) { return part == ".git"; }) ||
                       (!real.empty() && *real.begin() == config::kStateDirName);
  if (real.empty() || records) {
    return make_error(shown + " is a link to " + (real.empty() ? std::string("the project folder itself")
                                                              : utf8::decode_lossy(real.generic_string()) + "/") +
                      ": Motion does not write there; replace the link with a folder");
  }
  return real;
}

}  // namespace

Result<stdfs::path> project_write_folder(const stdfs::path& root, const stdfs::path& relative) {
  stdfs::path at = root;  // the real folder reached so far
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
      const stdfs::path made = (at.lexically_relative(root));
      if (const int err = platform::create_folders_beneath(root, made); err != 0 && err != EEXIST) {
        return make_error("could not create " + shown + ": " + fs::os_error_text(err));
      }
      entry = entry_at(at, ec);
    }
    if (ec) return make_error("could not look at " + shown + ": " + fs::os_error_text(ec.value()));
    if (!entry) return make_error("could not create " + shown);
    if (stdfs::is_symlink(*entry)) {
      auto real = linked_folder(root, at.lexically_relative(root), shown);
      if (!real) return std::move(real).take_error();
      at = root / real.value();
      continue;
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

Status place_project_file(const stdfs::path& root, const stdfs::path& relative, const stdfs::path& from) {
  struct Drop {
    const stdfs::path& file;
    ~Drop() {
      std::error_code ec;
      stdfs::remove(file, ec);  // a private temporary file, never a project one
    }
  } drop{from};
  const stdfs::path normal = relative.lexically_normal();
  const std::string shown = utf8::decode_lossy(normal.generic_string());
  if (normal.has_parent_path()) {
    if (auto folder = project_write_folder(root, normal.parent_path()); !folder) return std::move(folder).take_error();
  }
  // Moved in under a new name first, then renamed over the entry: neither
  // step follows a link, so one standing there is replaced, not written
  // through.
  static std::atomic<unsigned> counter{0};
  stdfs::path staged = normal;
  staged.replace_filename("." + normal.filename().string() + ".new-" + std::to_string(platform::this_process_id()) +
                          "-" + std::to_string(counter++));
  if (const int err = platform::move_new_file_beneath(root, staged, from); err != 0) {
    if (err == EXDEV) return make_error(shown + " leads outside the project through a link: Motion writes only inside "
                                        "the project; replace the link with a folder");
    return make_error("could not write " + shown + ": " + fs::os_error_text(err));
  }
  if (const int err = platform::rename_beneath(root, staged, normal, true); err != 0) {
    (void)platform::remove_beneath(root, staged);
    return make_error("could not write " + shown + ": " + fs::os_error_text(err));
  }
  return {};
}

Status place_project_bytes(const stdfs::path& root, const stdfs::path& relative, std::string_view data) {
  // Staged in a folder only we can use, where nothing can have been planted.
  auto staging = platform::make_private_temp_dir("orvek-ziru-place-");
  if (!staging.ok()) return std::move(staging).take_error();
  struct Cleanup {
    stdfs::path folder;
    ~Cleanup() {
      std::error_code ec;
      stdfs::remove_all(folder, ec);
    }
  } cleanup{staging.value()};
  const stdfs::path staged = staging.value() / "file";
  if (auto written = fs::write_file_atomic(staged, data, 0644); !written.ok()) return written;
  return place_project_file(root, relative, staged);
}

}  // namespace orvek::motion
