#pragma once
// Which linked repositories the user made in this program. workspace.json
// lives inside the project, so a cloned repository can bring one along that
// nobody here chose; only a link the user made or confirmed here widens what
// the tools may read. Those confirmations are kept in the user's own
// configuration folder (a private file), keyed by the project's real path and
// holding each link's real target, so nothing inside a project can add one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "config/workspace.hpp"

namespace orvek::config {

// <configuration folder>/orvek-ziru/linked-repos.json
std::filesystem::path confirmed_links_path();

// The folder a linked repository's path text names: a relative text joined to
// the project root, then links and ".." resolved as far as the folder exists.
std::filesystem::path link_target(const std::filesystem::path& project_root, std::string_view repo_path);

// Why a resolved folder may never be linked: it is the file system's root,
// or it is or holds the home folder, or it holds the settings folder or lies
// inside it. None when it may be linked.
std::optional<std::string> link_target_refusal(const std::filesystem::path& target);

enum class LinkTrust {
  Confirmed,    // the user linked or confirmed it in this program
  Unconfirmed,  // only the project's file names it
  Refused,      // its folder may never be linked
};

// The trust of each repository of `workspace`, in its order.
std::vector<LinkTrust> linked_repo_trust(const std::filesystem::path& project_root, const Workspace& workspace);

// The project's linked repositories that the user confirmed and that may be
// linked; the others are left out. What every reader that lets the tools
// reach a linked folder uses.
Workspace trusted_workspace(const std::filesystem::path& project_root);

// Records that the user confirmed the link with this path text. Refused (with
// the reason) for a folder that may never be linked; a write failure is
// returned. A record file that cannot be read is moved aside first.
Status confirm_linked_repo(const std::filesystem::path& project_root, std::string_view repo_path);

// Drops the confirmation of this path text's folder unless a repository of
// `remaining` still names the same folder.
Status forget_linked_repo(const std::filesystem::path& project_root, std::string_view repo_path,
                          const Workspace& remaining);

}  // namespace orvek::config
