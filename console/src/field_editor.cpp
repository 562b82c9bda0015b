#include "field_editor.hpp"

#include "line_editor_tty.hpp"
#include "platform/terminal_input.hpp"
#include "platform/terminal_size.hpp"

namespace orvek::console {

FieldEditor new_field_editor_on(int in_fd, int out_fd) {
  // Without a terminal the typed line would be appended to the field's text;
  // plain reading replaces it instead, which is what an answer means there.
  if (!platform::is_terminal(in_fd)) return make_error("the input is not a terminal");
  // No history and no hooks: Tab completes nothing and nothing is hinted.
  std::unique_ptr<LineEditor> editor = std::make_unique<TtyLineEditor>(in_fd, out_fd, nullptr);
  return editor;
}

FieldEditor new_field_editor() { return new_field_editor_on(platform::kStandardInput, platform::kStandardOutput); }

}  // namespace orvek::console
