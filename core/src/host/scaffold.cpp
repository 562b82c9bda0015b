/*
 * Creates a new project folder, fills it with starter files and runs git in it. create_project
 * checks the name and the target first, then makes the folders, writes each file through
 * write_if_absent and calls git_init last. A failing check or file step ends the work with an
 * error, and what was made before it stays on disk. A git failure is only recorded in the result.
 */
#include "host/scaffold.hpp"

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "git/command.hpp"
#include "platform/beneath.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/process.hpp"

namespace orvek::host {

namespace stdfs = std::filesystem;

const std::string_view kProjectConfigTemplate =
    "# Orvek Ziru project configuration.\n"
    "# Everything here is optional; CLI flags override these, which override the\n"
    "# built-in defaults.\n"
    "\n"
    "[defaults]\n"
    "# model = \"claude-opus-4-8\"\n"
    "# budget = 12000\n"
    "# max_tokens = 8192\n"
    "\n"
    "[verify]\n"
    "# Pin the exact checks a change must pass before it lands.\n"
    "# steps = [\n"
    "#   \"cargo fmt --all -- --check\",\n"
    "#   \"cargo test\",\n"
    "# ]\n";

// The leading slashes tie both patterns to the repository's top folder, so a deeper folder named
// "target" is still tracked.
const std::string_view kProjectGitignore = "/target\n/.orvek-ziru\n";

std::string readme_template(std::string_view project_name) {
  return "# " + std::string(project_name) +
         "\n"
         "\n"
         "A new project scaffolded by Orvek Ziru.\n"
         "\n"
         "## Getting started\n"
         "\n"
         "Open this folder in Orvek Ziru, configure a model provider in Settings, and\n"
         "start asking questions or proposing verified edits.\n";
}

namespace {

CreateProjectResult failure(files::FileOpErrorKind kind, std::string message) {
  return CreateProjectResult{std::nullopt, files::FileOpError{kind, std::move(message), 0}};
}

CreateProjectResult system_failure(const std::string& message) {
  return failure(files::FileOpErrorKind::System, message);
}

// Looks at the entry itself without following links, so a dangling link counts as existing. An
// error other than "not found" answers false, which leaves it to the write attempt to report the
// trouble.
bool entry_exists(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::symlink_status(path, ec).type() != stdfs::file_type::not_found && !ec;
}

}  // namespace

Status write_if_absent(const stdfs::path& path, std::string_view content) {
  // Only a shortcut that spares the staging work; the move below decides whether the name is
  // really free.
  if (entry_exists(path)) return {};
  // Written in a folder only we can use, then moved in beneath the folder
  // only if the name is still free, so an entry that appears meanwhile (a
  // link included) is never replaced nor followed.
  auto staging = platform::make_private_temp_dir("orvek-ziru-new-");
  if (!staging.ok()) return std::move(staging).take_error();
  const stdfs::path temp = staging.value() / "file";
  int err = 0;
  // Here -1 marks a staging failure, apart from the errno values the move returns, so that the
  // staging folder is removed before either is reported.
  if (auto written = fs::write_file_atomic(temp, content, 0644); !written.ok()) {
    err = -1;
  } else {
    // A bare file name has an empty parent path, so the current folder stands in for it.
    const stdfs::path folder = path.has_parent_path() ? path.parent_path() : stdfs::path(".");
    err = platform::move_new_file_beneath(folder, path.filename(), temp);
  }
  std::error_code ec;
  stdfs::remove_all(staging.value(), ec);
  if (err == -1) return make_error(path.string() + ": could not stage the new file");
  // EEXIST means another entry took the name after the first look; it is kept and counts as
  // success, just as if it had been there from the start.
  if (err != 0 && err != EEXIST) return make_error(path.string() + ": " + fs::os_error_text(err));
  return {};
}

// Runs git with hooks disabled, its output discarded and a limit of 60 seconds. A command that
// cannot be built or started, a timeout and a non-zero exit all give false, without a reason.
bool git_init(const stdfs::path& folder) {
  auto spawn = git::command(folder, {"init", "--quiet"}, git::Hooks::None);
  if (!spawn.ok()) return false;
  spawn->stdout_mode = platform::Output::Null;
  spawn->stderr_mode = platform::Output::Null;
  platform::RunOptions run;
  run.timeout = std::chrono::seconds(60);
  auto out = platform::run(std::move(spawn).value(), run);
  return out.ok() && out->end == platform::RunEnd::Exited && out->exit_code == 0;
}

CreateProjectResult create_project(const stdfs::path& parent, std::string_view name) {
  const std::string trimmed(utf8::trim(name));
  if (trimmed.empty()) return failure(files::FileOpErrorKind::InvalidInput, "project name is empty");
  if (trimmed.find_first_of("/\\:*?\"<>|") != std::string::npos) {
    return failure(files::FileOpErrorKind::InvalidInput,
                   "project name contains a path separator or reserved character");
  }
  const stdfs::path folder = parent / trimmed;
  std::error_code ec;
  // An existing but empty folder is accepted and filled. If its contents cannot be read, `ec` is
  // set and the steps below run and report their own errors.
  if (stdfs::is_directory(folder, ec) && !stdfs::is_empty(folder, ec) && !ec) {
    return failure(files::FileOpErrorKind::AlreadyExists, folder.string() + " already exists and is not empty");
  }
  if (auto made = fs::create_dirs(folder); !made.ok()) return system_failure(made.error());
  if (auto made = fs::create_dirs(folder / "src"); !made.ok()) return system_failure(made.error());
  if (auto w = write_if_absent(folder / "orvek-ziru.toml", kProjectConfigTemplate); !w.ok()) {
    return system_failure(w.error());
  }
  if (auto w = write_if_absent(folder / "README.md", readme_template(trimmed)); !w.ok()) {
    return system_failure(w.error());
  }
  if (auto w = write_if_absent(folder / ".gitignore", kProjectGitignore); !w.ok()) return system_failure(w.error());
  // The project counts as created even when git is missing or fails; callers learn of that from
  // `git_initialized`.
  return CreateProjectResult{CreatedProject{folder, git_init(folder)}, {}};
}

}  // namespace orvek::host
