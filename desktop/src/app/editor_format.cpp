/*
 * Runs a formatter on a copy of the shown buffer and brings the result back over a channel.
 * start_format takes the text with its revision and hands both to a worker; drain_format, which
 * returns at once while nothing has arrived, checks file and text before replacing the buffer.
 */
#include "app/editor_format.hpp"

#include "base/utf8.hpp"
#include "intel/formatter.hpp"

namespace orvek::desktop {

bool format_available(const App& app) { return format_available(app.editor); }

bool format_available(const EditorState& editor) {
  return editor.current_file && !editor.loading && intel::has_formatter(*editor.current_file);
}

void start_format(App& app) {
  auto& e = app.editor;
  if (!e.current_file || e.loading) return;
  const auto command = intel::formatter_command(*e.current_file);
  if (!command) {
    e.editor_message = kNoFormatterText;
    return;
  }
  // The receiver doubles as the sign of a run in progress, and it stays set until drain_format
  // takes the result.
  if (app.editor.format_rx) {
    e.editor_message = command->program + " is still running.";
    return;
  }
  auto [tx, rx] = make_channel<FormatOutcome>();
  rx.set_wake(app.hooks.wake);
  app.editor.format_rx.emplace(std::move(rx));
  app.editor.format_cancel = std::make_shared<std::atomic<bool>>(false);
  e.editor_message = "Formatting with " + command->program + "…";
  FormatOutcome job{*e.current_file, e.buffer.str(), e.buffer.revision(), command->program, false, {}};
  // The worker owns its job and shares only the cancel flag, so it never touches the editor state.
  app.conversation.workers->start([tx = std::move(tx), job = std::move(job), cancel = app.editor.format_cancel, limit = app.editor.formatter_limit]() mutable {
    auto formatted = intel::format_source(job.file, job.input, cancel.get(), limit);
    job.ok = formatted.ok();
    job.text = formatted.ok() ? std::move(*formatted) : formatted.error();
    tx.send(std::move(job));
  });
}

void drain_format(App& app, Repaint& repaint) {
  if (!app.editor.format_rx) return;
  auto got = app.editor.format_rx->try_recv();
  if (got.state == RecvState::Empty) return;
  // Cleared before the checks below, so that even a dropped result lets the next run start.
  app.editor.format_rx.reset();
  app.editor.format_cancel.reset();
  repaint.ask(std::chrono::milliseconds(0));
  if (got.state == RecvState::Closed) return;
  FormatOutcome& done = *got.value;
  auto& e = app.editor;
  const bool same_file = e.current_file && same_path(*e.current_file, done.file);
  if (!same_file) return;  // the user moved on; the result belongs to nothing shown
  if (!done.ok) {
    e.editor_message = done.text;
    return;
  }
  // The text is compared only when the revision differs, so an edit that was undone by hand still
  // accepts the result.
  if (e.buffer.revision() != done.input_revision && !(e.buffer == done.input)) {
    e.editor_message = "The text changed while " + done.formatter + " ran, so its result was not applied.";
    return;
  }
  e.buffer = std::move(done.text);
  e.editor_message = "Formatted with " + done.formatter + ".";
}

// Only raises the flag; the receiver stays until the run is drained.
void cancel_format(App& app) {
  if (app.editor.format_cancel) app.editor.format_cancel->store(true);
}

}  // namespace orvek::desktop
