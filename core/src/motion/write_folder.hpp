#pragma once
// The one check before Motion writes into a folder of a video project
// (output/ with the preview and the export's work folder, verification/,
// captions/, assets/audio/, theme/, script/): the folder must lie inside the
// project. A cloned project can bring a link named output/ that leads
// anywhere, and a write through it would land there; the user's own link
// to another folder of the project is followed, as Motion's reads follow it.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace orvek::motion {

// Checks every folder from `root` down to `relative` (plain names below the
// root, such as "output" or "assets/audio"), making the missing ones: each
// must be a folder, or a link to a folder inside the project (not the
// project folder itself, nor one in .git or the state folder); a link that
// leads out or nowhere is refused. Returns the real folder, root joined
// with its path with every link resolved (root / relative when there is
// none), for programs that write into it by name; or the refusal, which
// names the folder and says what to do.
Result<std::filesystem::path> project_write_folder(const std::filesystem::path& root,
                                                   const std::filesystem::path& relative);

// Replaces the file `relative` (plain names below `root`, such as
// "captions/captions.srt") whole with `data`. Its folder passes the check
// above; the write itself happens beneath the root, so neither a folder
// swapped meanwhile nor a link under the file's own name can take it out:
// a link that leads outside is refused, named and left as it is (one that
// stays inside has its target replaced).
Status write_project_file(const std::filesystem::path& root, const std::filesystem::path& relative,
                          std::string_view data);

// Puts the file `from` (made elsewhere: a private temporary file) in the
// place of the entry `relative` below `root`, whose folder passes the check
// above. Whatever has that name, a link included, is replaced itself and
// never followed; the move stays beneath the root. `from` is gone afterwards
// either way.
Status place_project_file(const std::filesystem::path& root, const std::filesystem::path& relative,
                          const std::filesystem::path& from);
// The same with the file's bytes at hand.
Status place_project_bytes(const std::filesystem::path& root, const std::filesystem::path& relative,
                           std::string_view data);

}  // namespace orvek::motion
