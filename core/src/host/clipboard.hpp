#pragma once
// Putting a text on the desktop's clipboard through the usual command-line
// tools (wl-copy on Wayland, then xclip and xsel).
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orvek::host {

// Nothing when a tool took the text. When tools were there but each failed,
// what each said ("xclip failed: Error: Can't open display: (null)"; "; "
// between tools); when none was there, "no clipboard tool found (tried …)"
// with an install hint for the first package manager found.
Status copy_to_clipboard(std::string_view text);

}  // namespace orvek::host
