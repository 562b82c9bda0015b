#pragma once
// Where "/cd" goes: the argument resolved against home and the project folder.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace orvek::console {

struct CdProblem {
  std::string line;  // the red line to print, unstyled
};

// Resolves and checks the argument: the canonical folder, or the problem
// ("  no home directory", "  x — no such folder", "  x is a file, not a folder").
// `getenv` reads HOME, then USERPROFILE.
std::variant<std::filesystem::path, CdProblem> resolve_cd_target(
    const std::filesystem::path& project_root, std::string_view arg,
    const std::function<const char*(const char*)>& getenv);

// "  picked up where you left off — 12 messages" or "  nothing here yet", unstyled.
std::string picked_up_text(std::size_t message_count);

}  // namespace orvek::console
