#pragma once
// The system prompts of the four modes and of small-context models, built
// once at the start of every run.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_words.hpp"

namespace orvek::agent {

// Below this context window every mode gets the compact prompt (and the
// reduced tool set).
inline constexpr std::uint64_t kSmallContextTokens = 32768;
bool uses_compact_prompt(std::uint64_t context_window_tokens);

// The tools a prompt may name. The default names every tool, which gives the
// prompts as written; a run passes the names it offers, and the sentences
// about tools it does not offer are left out.
class OfferedTools {
 public:
  OfferedTools() = default;
  explicit OfferedTools(std::vector<std::string> names);
  bool has(std::string_view name) const;
  bool has_all(std::initializer_list<std::string_view> names) const;

 private:
  bool everything_ = true;
  std::vector<std::string> names_;
};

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
                              const platform::OsWords& words = platform::os_words(),
                              const OfferedTools& offered = {});
std::string build_work_prompt(std::string_view project_root, std::string_view memory_section,
                              const platform::OsWords& words = platform::os_words(),
                              const OfferedTools& offered = {});
std::string build_motion_prompt(std::string_view project_root, std::string_view memory_section,
                                const platform::OsWords& words = platform::os_words(),
                                const OfferedTools& offered = {});
// `utc_date` is "YYYY-MM-DD"; the one-argument form takes today's UTC date.
std::string build_chat_prompt(std::string_view project_root, std::string_view utc_date,
                              const OfferedTools& offered = {});
std::string build_chat_prompt(std::string_view project_root);
std::string build_compact_prompt(std::string_view project_root, const OfferedTools& offered = {});

// Today's UTC date as "YYYY-MM-DD".
std::string utc_date_today();

}  // namespace orvek::agent
