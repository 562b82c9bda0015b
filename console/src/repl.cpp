#include "repl.hpp"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "agent/session_files.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "banner.hpp"
#include "completion.hpp"
#include "line_editor_tty.hpp"
#include "process/background.hpp"
#include "repl_text.hpp"
#include "slash_dispatch.hpp"
#include "terminal.hpp"

namespace orvek::console {

void save_repl_session(const ReplState& state) {
  (void)agent::save_history_keeping_transcript(state.project_root, state.messages);
}

void run_turn(ReplState& state, Terminal& term, const std::string& text) {
  // Agent runs are not part of this build yet; say so instead of pretending.
  state.last_request = text;
  term.print_line("  " + red(term.color(), term.truecolor(), "agent runs are not available in this build"));
}

namespace {

void print_header(const ReplState& state, Terminal& term) { banner_lines(term, state); }

void remember(ReplIo& io, const std::string& line, bool& added) {
  if (io.history != nullptr && io.history->add(line)) added = true;
}

void edit_last(ReplState& state, Terminal& term, ReplIo& io, bool& added) {
  if (state.last_request.empty()) {
    term.print_line(dim(term.color(), "  nothing to edit yet"));
    return;
  }
  const LineRead read = io.editor->read_line(surface_prompt(state.surface), state.last_request);
  if (read.kind != LineRead::Kind::Line) return;
  const std::string text = clean_input_line(read.text);
  if (text.empty() || text.front() == '/') return;
  remember(io, text, added);
  run_turn(state, term, text);
}

void offer_to_stop_apps(const ReplState& state, Terminal& term, ReplIo& io) {
  const auto apps = process::running_apps(state.project_root);
  if (apps.empty()) return;
  const bool color = term.color();
  term.print_line("");
  term.print_line("  " + colorize(color, term.truecolor(), Rgb{220, 150, 80}, "33",
                                  std::to_string(apps.size()) + " app(s)") +
                  " still running in the background:");
  for (const auto& app : apps) {
    term.print_line("    " + dim(color, "pid " + std::to_string(app.pid)) + " " +
                    dim(color, strip_control_sequences(command_summary(app.command))));
  }
  *io.out << "  " << dim(color, "stop them? [y/N] ›") << " " << std::flush;
  std::string answer;
  if (io.answers == nullptr || !std::getline(*io.answers, answer)) return;
  const std::string word = utf8::ascii_lower(utf8::trim(answer));
  if (word == "y" || word == "yes") {
    for (const auto& app : apps) term.print_line("  " + process::stop_app_tool(state.project_root, app.pid));
  } else {
    term.print_line(dim(color, "  left running — /stop all in this project stops them later."));
  }
}

}  // namespace

void run_session(ReplState& state, Terminal& term, ReplIo& io) {
  bool added = false;
  for (;;) {
    const LineRead read = io.editor->read_line(surface_prompt(state.surface), "");
    if (read.kind == LineRead::Kind::Interrupted) continue;
    if (read.kind == LineRead::Kind::EndOfInput) break;
    if (read.kind == LineRead::Kind::Failed) {
      *io.err << "input error: " << read.error << "\n" << std::flush;
      break;
    }
    std::string text = clean_input_line(read.text);
    if (text.empty()) continue;
    remember(io, text, added);
    if (state.awaiting_answer) {
      if (auto answer = short_answer(text)) text = *answer;
    }
    state.awaiting_answer = false;
    if (text.front() == '/') {
      const ReplAction action = handle_slash(state, term, text);
      if (action.kind == ReplAction::Kind::Leave) break;
      if (action.kind == ReplAction::Kind::EditLast) edit_last(state, term, io, added);
      if (action.kind == ReplAction::Kind::Show) {
        if (io.clear_screen) io.clear_screen();
        print_header(state, term);
        term.print_line(dim(term.color(), action.text));
        term.print_line("");
      }
      continue;
    }
    run_turn(state, term, text);
  }

  if (added && io.history != nullptr && !io.history_path.empty()) (void)io.history->save(io.history_path);
  save_repl_session(state);
  offer_to_stop_apps(state, term, io);
  *io.out << "bye.\n" << std::flush;
}

void run_repl(const std::filesystem::path& project_root) {
  ReplState state;
  state.settings = config::load_settings();
  state.project_root = project_root;
  state.messages = agent::load_session(project_root, agent::AgentMode::Ziru).messages;

  Terminal term = Terminal::detect();
  print_header(state, term);

  History history(100);
  EditorHooks hooks;
  hooks.candidates = [](std::string_view line, std::size_t cursor) { return complete_command(line, cursor).candidates; };
  hooks.hint_at = hint_command;
  auto editor = make_stdio_editor(&history, std::move(hooks));
  if (!editor.ok()) {
    std::cerr << "could not start the interactive prompt: " << editor.error() << "\n";
    return;
  }
  const auto path = history_path([](const char* name) { return std::getenv(name); });
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  (void)history.load(path);

  ReplIo io;
  io.editor = editor.value().get();
  io.history = &history;
  io.history_path = path;
  io.answers = &std::cin;
  io.out = &std::cout;
  io.err = &std::cerr;
  io.clear_screen = [] {
    if (isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1) std::cout << "\x1b[2J\x1b[H" << std::flush;
  };
  run_session(state, term, io);
}

}  // namespace orvek::console
