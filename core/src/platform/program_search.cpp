/*
 * Turns a program name into the path of a regular file this process may execute. A name holding a
 * slash is checked as it stands, while a bare one is tried beside the running binary and then
 * along PATH, and the first hit wins. Every candidate passes through the same stat and access
 * test, so directories never match.
 */
#include "platform/program_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orvek::platform {
namespace {

bool is_executable_file(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> own_executable_dir() {
  std::error_code ec;
  // On Linux this link names the running binary itself, whatever argv[0] or the current folder
  // says.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path p(name);
    if (is_executable_file(p)) return p;
    return std::nullopt;
  }
  if (auto dir = own_executable_dir()) {
    auto candidate = *dir / name;
    if (is_executable_file(candidate)) return candidate;
  }
  const char* path_env = std::getenv("PATH");
  // The default list stands in only for an unset PATH; one set to nothing yields no entries.
  std::string_view path = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  while (!path.empty()) {
    const auto colon = path.find(':');
    const std::string_view entry = path.substr(0, colon);
    // With "/a::b:/c" the rounds see "/a", "", "b" and "/c", and the middle two are skipped.
    path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
    if (entry.empty() || entry.front() != '/') continue;
    auto candidate = std::filesystem::path(entry) / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

bool program_exists(std::string_view name) { return find_program(name).has_value(); }

}  // namespace orvek::platform
