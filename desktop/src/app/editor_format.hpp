#pragma once
// The editor's Format action: the file type's formatter runs on a worker
// thread under a deadline, so the window keeps drawing, and its text goes
// into the buffer only when the buffer is still what it was given. The file
// itself is written only by a save.
#include "app/app.hpp"
#include "app/drains.hpp"

namespace orvek::desktop {

inline constexpr const char* kNoFormatterText =
    "No formatter is configured for this file type (Rust, Go, Python, JS/TS, CSS, HTML, JSON, Markdown, YAML, …).";
inline constexpr const char* kFormatTooltip = "Format with the language's formatter (rustfmt, prettier, black, gofmt, …)";

// Whether the header's Format button is enabled for the shown file.
bool format_available(const App& app);
bool format_available(const EditorState& editor);
// Starts the formatter over the shown file's buffer (one run at a time),
// stopped with its process tree after `app.editor.formatter_limit`.
void start_format(App& app);
// Takes in a finished run.
void drain_format(App& app, Repaint& repaint);
// Stops a run in progress (the window is closing).
void cancel_format(App& app);

}  // namespace orvek::desktop
