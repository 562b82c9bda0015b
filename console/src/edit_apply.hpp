#pragma once
// The last stage of `edit --apply`: writes the proposal and, when asked,
// verifies it and lets the model repair it until it passes or gives up.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "provider/one_shot.hpp"

namespace orvek::console {

struct EditApplyPlan {
  std::filesystem::path file;          // as typed; every read and write uses it
  std::filesystem::path project_root;  // of the index
  std::string old_text;                // restored by --revert-on-fail
  std::string display_path;
  std::string instruction;
  std::string tag;
  std::string system_prompt;
  std::string model;
  std::uint64_t max_tokens = 0;
  std::uint64_t repair = 0;
  provider::ProviderChoice choice;
  bool verify = false;
  bool revert_on_fail = false;
  std::string proposed_text;
};

std::string repair_user_prompt(std::string_view instruction, std::string_view path, std::string_view tag,
                               std::string_view contents, std::string_view step, std::string_view command,
                               std::string_view failure);

// Why a reply without a complete fenced block is not written: cut off at the
// output limit (`max_tokens`), or prose.
std::string incomplete_reply_note(const provider::ModelReply& reply, std::uint64_t max_tokens);

// Replaces the file's text atomically, keeping its permission bits, beneath
// the project folder `root`: a symbolic link is written through to the file
// it names inside the project, and one that leads out (a repository can
// carry it) is refused.
Status write_edited_file(const std::filesystem::path& root, const std::filesystem::path& file,
                         std::string_view text);

// Exit code 0 when written (and verified, when asked), 1 when verification
// still fails at the end; a failure for the "Error: " line.
Result<int> apply_edit(const EditApplyPlan& plan, std::ostream& out, std::ostream& err);

}  // namespace orvek::console
