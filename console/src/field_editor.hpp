#pragma once
// The editor for one field of a text the user reviews (a mail's subject or
// body): the current text is shown ready to edit, Alt+Enter breaks the line,
// Enter keeps the result. No history, completion or hints.
#include <memory>

#include "base/result.hpp"
#include "line_editor.hpp"

namespace orvek::console {

using FieldEditor = Result<std::unique_ptr<LineEditor>>;

// An editor on standard input and output, or why there is none (the input is
// not a terminal); `prompt_line` reads plain lines in that case.
FieldEditor new_field_editor();

// The same on the given terminal descriptors.
FieldEditor new_field_editor_on(int in_fd, int out_fd);

}  // namespace orvek::console
