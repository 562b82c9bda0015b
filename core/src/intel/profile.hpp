#pragma once
// A one-pass survey of a project folder: files and bytes, languages, symbol
// counts, build-system marker files and the commands they suggest, and the
// largest files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::intel {

struct LanguageStat {
  std::string name;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

struct KindCount {
  std::string label;
  std::uint64_t count = 0;
};

struct PathCount {
  std::filesystem::path path;  // relative to the profile's root
  std::uint64_t count = 0;
};

struct ProjectMarker {
  std::string id;
  std::filesystem::path path;  // relative to the profile's root
};

enum class CommandKind : std::uint8_t { Install = 0, Run = 1, Test = 2, Lint = 3, Build = 4, Format = 5 };

// The variant name ("Install", "Test", ...), as the inspection prints it.
std::string_view command_kind_name(CommandKind kind);

struct SuggestedCommand {
  std::string command;
  std::string reason;
  CommandKind kind = CommandKind::Run;
};

struct ProjectProfile {
  std::filesystem::path requested_path;
  std::filesystem::path root;
  std::optional<std::filesystem::path> git_root;
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
  std::vector<LanguageStat> languages;
  std::uint64_t symbol_count = 0;
  std::uint64_t symbol_files = 0;
  std::vector<KindCount> symbol_kinds;
  std::vector<PathCount> dense_files;
  std::vector<ProjectMarker> markers;
  std::vector<SuggestedCommand> commands;
  std::vector<PathCount> largest_files;
  // Folders below the root that the walk could not read, each "dir/ (reason)":
  // their files are in none of the counts above.
  std::vector<std::string> unreadable_folders;
};

// Files larger than this are never read for symbols.
inline constexpr std::uint64_t kProfileParseLimit = 1'500'000;

// What a walk of the project gave the survey.
struct ListedFiles {
  std::vector<std::filesystem::path> files;
  std::vector<std::string> unreadable;  // each "dir/ (reason)", relative to the root
};

// What the survey needs from the project walker and the symbol extractors.
// Kept as plain functions so the survey does not depend on how either is built.
struct ProfileSources {
  // Nearest folder at or above the path holding ".git".
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> find_git_root;
  // Full paths of the project's files below the root (ignore rules applied), in walk order,
  // and the folders that could not be read.
  std::function<Result<ListedFiles>(const std::filesystem::path&)> list_files;
  // These two are called from several threads at once.
  // Whether some extractor reads this file.
  std::function<bool(const std::filesystem::path&)> has_extractor;
  // The kind labels ("function", "struct", ...) of the file's symbols, one per symbol.
  std::function<std::vector<std::string>(const std::filesystem::path&, std::string_view)> symbol_labels;
};

// The sources wired to this build's walker and extractors.
ProfileSources default_profile_sources();

Result<ProjectProfile> build_project_profile(const std::filesystem::path& path,
                                             const ProfileSources& sources);
Result<ProjectProfile> build_project_profile(const std::filesystem::path& path);

// The marker id of a root-relative path, or none.
std::optional<std::string_view> marker_for_file(const std::filesystem::path& rel);

// Likely install/test/build/format commands for the markers found.
std::vector<SuggestedCommand> suggested_commands(const std::vector<ProjectMarker>& markers);

// Display language of a path by its extension (case-sensitive), or none.
std::optional<std::string_view> language_for_extension(const std::filesystem::path& path);

// The extension as the extractors see it: the text after the last '.' of the
// final component; none for "..", names without a dot and names whose only
// dot is the first character.
std::optional<std::string> path_extension(const std::filesystem::path& path);

// Orders paths component by component, each component by its bytes.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace orvek::intel
