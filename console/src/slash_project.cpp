/*
 * Works out which folder a /cd argument means and checks that it exists, without changing the
 * session or the process's working folder. Failures come back as ready-made lines instead of
 * exceptions.
 */
#include "slash_project.hpp"

#include <system_error>

#include "terminal.hpp"

namespace orvek::console {

std::variant<std::filesystem::path, CdProblem> resolve_cd_target(
    const std::filesystem::path& project_root, std::string_view arg,
    const std::function<const char*(const char*)>& getenv) {
  namespace sfs = std::filesystem;
  // The argument is outside text: shown back without its control sequences.
  std::string shown = strip_control_sequences(arg);
  sfs::path target;
  if (!arg.empty() && arg.front() == '~') {
    const char* home = getenv("HOME");
    if (home == nullptr) home = getenv("USERPROFILE");
    if (home == nullptr) return CdProblem{"  no home directory"};
    // Slashes after the tilde are dropped because joining an absolute path would replace the home
    // folder. With HOME as /home/me, "~/src" gives /home/me/src.
    std::string_view rest = arg.substr(1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    target = rest.empty() ? sfs::path(home) : sfs::path(home) / sfs::path(std::string(rest));
  } else {
    sfs::path p{std::string(arg)};
    target = p.is_absolute() ? p : project_root / p;
  }
  std::error_code ec;
  // Needs an existing path, and resolves links and ".." parts. The error code keeps it from
  // throwing.
  auto canonical = sfs::canonical(target, ec);
  if (ec) return CdProblem{"  " + shown + " — no such folder"};
  auto status = sfs::status(canonical, ec);
  if (ec || !sfs::is_directory(status)) return CdProblem{"  " + shown + " is a file, not a folder"};
  return canonical;
}

std::string picked_up_text(std::size_t message_count) {
  if (message_count == 0) return "  nothing here yet";
  return "  picked up where you left off — " + std::to_string(message_count) + " messages";
}

}  // namespace orvek::console
