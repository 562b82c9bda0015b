#pragma once
// Guarding a stored state file before it is replaced: a file that exists but
// plainly is no record is moved aside first, so a save never silently
// destroys what the user may still want to recover.
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.hpp"

namespace orvek::inline base {

// `readable` tells whether the file's content loads. A missing file and one
// holding only JSON whitespace have nothing to lose and stay as they are.
// What is not a regular file, or reads but does not load, is moved aside.
// A file that cannot be read for a reason that may pass (an I/O error, no
// permission, out of descriptors) stays where it is, and the error says the
// caller must not write over it.
Status move_aside_if_unreadable(const std::filesystem::path& path,
                                const std::function<bool(std::string_view)>& readable);

}  // namespace orvek::base
