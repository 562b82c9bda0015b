#pragma once
// The system prompts of the four modes and of small-context models, built
// once at the start of every run.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_words.hpp"

namespace orvek::agent {

// Below this context window every mode gets the compact prompt (and the
// reduced tool set).
inline constexpr std::uint64_t kSmallContextTokens = 32768;
bool uses_compact_prompt(std::uint64_t context_window_tokens);

// One linked repository as the workspace file lists it.
struct LinkedRepo {
  std::string name;
  std::string path;
};

// What a prompt takes from the project besides its root: the memory section
// (empty, or a paragraph ending in an empty line) and the linked repositories
// in stored order. The caller reads them; a missing file gives empty values.
struct PromptContext {
  std::string memory_section;
  std::vector<LinkedRepo> linked_repos;
};

// "{os} ({arch}), default shell {shell}".
std::string environment_line(const platform::OsWords& words = platform::os_words());

// Empty without linked repositories; otherwise the paragraph naming them,
// followed by a line break and an empty line.
std::string multi_repo_section(const std::vector<LinkedRepo>& repos);

std::string build_ziru_prompt(std::string_view project_root, const PromptContext& context,
                              const platform::OsWords& words = platform::os_words());
std::string build_work_prompt(std::string_view project_root, std::string_view memory_section,
                              const platform::OsWords& words = platform::os_words());
std::string build_motion_prompt(std::string_view project_root, std::string_view memory_section,
                                const platform::OsWords& words = platform::os_words());
// `utc_date` is "YYYY-MM-DD"; the one-argument form takes today's UTC date.
std::string build_chat_prompt(std::string_view project_root, std::string_view utc_date);
std::string build_chat_prompt(std::string_view project_root);
std::string build_compact_prompt(std::string_view project_root);

// Today's UTC date as "YYYY-MM-DD".
std::string utc_date_today();

}  // namespace orvek::agent
