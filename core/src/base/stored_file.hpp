#pragma once
// Guarding a stored state file before it is replaced: a file that exists but
// cannot be read back is moved aside first, so a save never silently destroys
// what the user may still want to recover.
#include <filesystem>
#include <functional>
#include <string_view>

namespace orvek::inline base {

// `readable` tells whether the file's content loads. A missing file and one
// holding only JSON whitespace have nothing to lose and stay as they are.
void move_aside_if_unreadable(const std::filesystem::path& path,
                              const std::function<bool(std::string_view)>& readable);

}  // namespace orvek::base
