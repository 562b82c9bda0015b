#pragma once
// `/copy`: the last answer onto the clipboard, through a clipboard tool, else
// through the terminal's own clipboard sequence (OSC 52), which reaches the
// user's machine over SSH and out of tmux.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::console {

// Hands the text to wl-copy (under Wayland), xclip or xsel, whichever works;
// the failure says which tools failed and why, or that there were none.
Status copy_to_clipboard(std::string_view text);

// The OSC 52 sequence that sets the terminal's clipboard to `text`, wrapped
// for tmux's pass-through when `in_tmux`.
std::string terminal_clipboard_sequence(std::string_view text, bool in_tmux);

// What `/copy` prints. When no tool takes the text and standard output is a
// terminal, the text goes out as OSC 52 on the way.
std::vector<std::string> copy_lines(bool color, bool truecolor, std::string_view last_reply);

}  // namespace orvek::console
