#pragma once
// Project memory: durable facts about one project that the agent saves with
// the remember tool, kept in memory.json in the project state folder and
// shown in the system prompt of later runs.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::config {

struct MemoryNote {
  std::string category;
  std::string text;
  bool operator==(const MemoryNote&) const = default;
};

inline constexpr std::size_t kMaxMemoryNotes = 60;

// <root>/.orvek-ziru/memory.json
std::filesystem::path memory_file_path(const std::filesystem::path& project_root);

// The file's text: a pretty-printed array, "[]" when empty, no final line break.
std::string write_memory_json(const std::vector<MemoryNote>& notes);
// An array of objects with a string "text" and an optional string "category"
// ("note" when absent); anything else is an error.
Result<std::vector<MemoryNote>> read_memory_json(std::string_view text);

// The stored notes, oldest first; empty when the file is missing or faulty or
// the state folder is a link.
std::vector<MemoryNote> load_memory(const std::filesystem::path& project_root);
// Writes memory.json whole (atomically), creating the state folder. An
// existing file that does not read back is moved aside first.
Status save_memory(const std::filesystem::path& project_root, const std::vector<MemoryNote>& notes);

// "command", "convention", "architecture", "gotcha", "decision" or "note".
std::string normalize_memory_category(std::string_view category);

// Adds a note: true when added, false when the trimmed note is empty or
// already stored (ASCII case ignored); the error of a failed save.
Result<bool> remember_note(const std::filesystem::path& project_root, std::string_view note,
                           std::string_view category);

// The remember tool's reply: "Remembered (n).", "Already known (or empty) —
// not added." or "error: …".
std::string remember_reply(const std::filesystem::path& project_root, std::string_view note,
                           std::string_view category);

// Notes grouped by the six known categories in fixed order; others left out.
std::string memory_summary_lines(const std::vector<MemoryNote>& notes);

// The memory section of the system prompt; empty when nothing would show.
std::string memory_prompt_section(const std::filesystem::path& project_root);

}  // namespace orvek::config
