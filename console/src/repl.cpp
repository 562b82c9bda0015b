/*
 * Runs the interactive loop: read a line, clean it, then either dispatch it as a slash command or
 * give it to run_turn, until the input ends or a command leaves. run_repl builds the real editor,
 * history and streams and hands them to run_session, which reads and writes through ReplIo,
 * ReplState and the Terminal. The run's cancel flag is shared by the Ctrl-C scope, the run itself
 * and the answer reader. Each way out of the loop goes through the same closing steps: history,
 * conversation, background apps, notices.
 */
#include "repl.hpp"

#include <atomic>
#include <cstdlib>

#include "session/session_files.hpp"
#include "banner.hpp"
#include "base/utf8.hpp"
#include "chat_turn.hpp"
#include "completion.hpp"
#include "config/state_dir.hpp"
#include "line_editor_tty.hpp"
#include "platform/interrupt.hpp"
#include "platform/left_behind.hpp"
#include "platform/terminal_input.hpp"
#include "platform/terminal_size.hpp"
#include "process/background.hpp"
#include "repl_text.hpp"
#include "session/conversations.hpp"
#include "session/folder.hpp"
#include "session/notices.hpp"
#include "session/presence.hpp"
#include "session/run.hpp"
#include "slash_dispatch.hpp"
#include "slash_session.hpp"
#include "standard_streams.hpp"
#include "terminal.hpp"

namespace orvek::console {

void save_repl_session(const ReplState& state) { (void)session::save_session_conversation(state); }

void print_state_folder_refusal(const std::filesystem::path& project_root, Terminal& term) {
  const auto refused = config::state_dir_refusal(project_root);
  if (!refused) return;
  term.print_line(yellow(term.color(), term.truecolor(),
                         "  " + strip_control_sequences(*refused) + " — until then nothing of this session is saved"));
}

void print_notices(ReplState& state, Terminal& term) {
  for (const auto& line : session::take_file_notices(state.project_root))
    term.print_line(yellow(term.color(), term.truecolor(), "  " + strip_control_sequences(line)));
}

namespace {

// The flag of the run in progress. It has static storage because Ctrl-C
// reaches it from the signal handler, which may still hold it a moment
// after the run has cleared the slot.
std::atomic<bool> g_run_cancel{false};

// Points Ctrl-C at the run's flag for as long as the run lasts.
class CancelSlot {
 public:
  // A stopped run leaves nothing of its commands running behind it; this
  // looks at the flag before the scope lowers it.
  ~CancelSlot() {
    if (g_run_cancel.load()) platform::end_left_behind();
  }
  std::atomic<bool>& flag() { return g_run_cancel; }

 private:
  // Members are destroyed after the destructor body has run, so this scope still stands while the
  // body reads the flag.
  platform::InterruptScope ctrl_c_{g_run_cancel};
};

}  // namespace

std::string refusal_text(const session::Refusal& refusal) {
  switch (refusal.kind) {
    case session::Refusal::Kind::NoProvider:
      return "No active provider. Configure one in the desktop app's Settings first.";
    case session::Refusal::Kind::NoKey:
      return "The active provider has no API key.";
    // OverBudget shares its text with the default label, so the switch returns a text for each
    // value.
    case session::Refusal::Kind::OverBudget:
    default:
      return "Over budget — raise the cap in the desktop app's Settings.";
  }
}

void run_turn(ReplState& state, Terminal& term, const std::string& text) {
  std::ostream& err = state.err != nullptr ? *state.err : standard_error();
  {
    // The inner block ends the slot before finish_turn and the notices, so Ctrl-C is tied to the
    // flag only while the run is prepared and carried out.
    CancelSlot slot;
    // Must come before prepare_run, which receives the state with this setting in it.
    if (state.ask_permission_now) state.settings.ask_permission = state.ask_permission_now();
    auto prepared = session::prepare_run(console_session(), state, text, slot.flag());
    // A refused request ends here: finish_turn, the y/n hint and the notices are for runs that
    // started. The slot is still destroyed on this return.
    if (const auto* refusal = std::get_if<session::Refusal>(&prepared)) {
      err << refusal_text(*refusal) << "\n" << std::flush;
      return;
    }
    if (state.surface == protocol::AgentMode::Chat) {
      run_chat_turn(state, term, std::get<session::PreparedRun>(std::move(prepared)));
    } else {
      run_work_turn(state, term, std::get<session::PreparedRun>(std::move(prepared)));
    }
  }

  session::finish_turn(state);
  // run_session looks at the same flag when the next line comes in, and there a short y or n
  // becomes a full answer.
  if (state.awaiting_answer) {
    term.print_line(dim(term.color(), "  y to go ahead · n to skip · or just say what you want"));
    term.print_line("");
  }
  print_notices(state, term);
}

namespace {

void print_header(const ReplState& state, Terminal& term) { banner_lines(term, state); }

// `added` is raised here and not lowered again, so one new entry is enough to have the history
// saved at the end of run_session.
void remember(ReplIo& io, const std::string& line, bool& added) {
  if (io.history != nullptr && io.history->add(line)) added = true;
}

void edit_last(ReplState& state, Terminal& term, ReplIo& io, bool& added) {
  if (state.last_request.empty()) {
    term.print_line(dim(term.color(), "  nothing to edit yet"));
    return;
  }
  // The last request is the editable starting text. An interrupt, end of input or a failed read
  // abandons the edit and returns to the main loop, which reads again.
  const LineRead read = io.editor->read_line(surface_prompt(state.surface), state.last_request);
  if (read.kind != LineRead::Kind::Line) return;
  const std::string text = clean_input_line(read.text);
  // This path calls run_turn directly and bypasses handle_slash, so a line starting with a slash
  // is dropped rather than sent as a request.
  if (text.empty() || text.front() == '/') return;
  remember(io, text, added);
  run_turn(state, term, text);
}

// Asks once about all the apps found running for the project; y or yes stops them, with one
// stop_app_tool call per pid. End of input returns without a word, and any other answer, an empty
// line included, leaves them running.
void offer_to_stop_apps(const ReplState& state, Terminal& term, ReplIo& io) {
  std::string notice;
  const auto apps = process::running_apps(state.project_root, &notice);
  const bool color = term.color();
  if (!notice.empty()) term.print_line(dim(color, "  " + notice));
  if (apps.empty()) return;
  term.print_line("");
  term.print_line("  " + colorize(color, term.truecolor(), Rgb{220, 150, 80}, "33",
                                  std::to_string(apps.size()) + " app(s)") +
                  " still running in the background:");
  for (const auto& app : apps) {
    term.print_line("    " + dim(color, "pid " + std::to_string(app.pid)) + " " +
                    dim(color, strip_control_sequences(command_summary(app.command))));
  }
  *io.out << "  " << dim(color, "stop them? [y/N] ›") << " " << std::flush;
  std::optional<std::string> answer;
  // The reader wins over the plain stream when both are set, as they are in run_repl, so there
  // this answer comes through the line editor too.
  if (io.read_answer) {
    answer = io.read_answer();
  } else if (std::string line; io.answers != nullptr && std::getline(*io.answers, line)) {
    answer = std::move(line);
  }
  if (!answer) return;
  const std::string word = utf8::ascii_lower(utf8::trim(*answer));
  if (word == "y" || word == "yes") {
    for (const auto& app : apps) term.print_line("  " + process::stop_app_tool(state.project_root, app.pid));
  } else {
    term.print_line(dim(color, "  left running — /stop all in this project stops them later."));
  }
}

}  // namespace

void run_session(ReplState& state, Terminal& term, ReplIo& io) {
  bool added = false;
  // Runs answer the permission prompt from the session's own input.
  if (!state.read_answer) {
    // The direct reader comes first and the stream is the fallback. With neither, read_answer
    // stays empty.
    if (io.read_answer) {
      state.read_answer = io.read_answer;
    } else if (io.answers != nullptr) {
      // Captures the stream pointer, not `io`, so the stream must outlive the reader kept in the
      // state.
      state.read_answer = [in = io.answers]() -> std::optional<std::string> {
        std::string line;
        if (!std::getline(*in, line)) return std::nullopt;
        return line;
      };
    }
  }
  // Streams the caller has already set in the state are kept.
  if (state.out == nullptr) state.out = io.out;
  if (state.err == nullptr) state.err = io.err;
  print_state_folder_refusal(state.project_root, term);
  print_notices(state, term);
  for (;;) {
    const LineRead read = io.editor->read_line(surface_prompt(state.surface), "");
    // An interrupted read only starts a new prompt; leaving takes end of input, a failed read or a
    // Leave action.
    if (read.kind == LineRead::Kind::Interrupted) continue;
    if (read.kind == LineRead::Kind::EndOfInput) break;
    if (read.kind == LineRead::Kind::Failed) {
      *io.err << "input error: " << read.error << "\n" << std::flush;
      break;
    }
    std::string text = clean_input_line(read.text);
    if (text.empty()) continue;
    // Stored before a short answer is expanded, so the history holds `y` as typed, not `Yes — go
    // ahead.`
    remember(io, text, added);
    if (state.awaiting_answer) {
      if (auto answer = short_answer(text)) text = *answer;
    }
    // Lowered for whatever line follows the question, slash commands included, so a later `y` is
    // not taken as the answer to an old question.
    state.awaiting_answer = false;
    if (text.front() == '/') {
      const ReplAction action = handle_slash(state, term, text);
      if (action.kind == ReplAction::Kind::Leave) break;
      // This can carry out a whole run of its own before the notices below are printed.
      if (action.kind == ReplAction::Kind::EditLast) edit_last(state, term, io, added);
      if (action.kind == ReplAction::Kind::Show) {
        if (io.clear_screen) io.clear_screen();
        print_header(state, term);
        term.print_line(dim(term.color(), action.text));
        term.print_line("");
      }
      print_notices(state, term);
      continue;
    }
    run_turn(state, term, text);
  }

  if (added && io.history != nullptr && !io.history_path.empty()) (void)io.history->save(io.history_path);
  save_repl_session(state);
  offer_to_stop_apps(state, term, io);
  // Last, so that a stored file moved aside while leaving (the list of
  // background apps) is told too.
  print_notices(state, term);
  *io.out << "bye.\n" << std::flush;
}

void run_repl(const std::filesystem::path& project_root) {
  ReplState state;
  // Assigns only the SessionState base, so the console's own members (reader, streams, switch)
  // keep their empty defaults until they are set.
  static_cast<session::SessionState&>(state) = session::open_session(config::load_settings(), project_root);
  state.ask_permission_now = [] { return config::load_settings().ask_permission; };
  const bool another_session = session::mark_folder(state);

  Terminal term = Terminal::detect();
  print_header(state, term);
  if (another_session)
    term.print_line(yellow(term.color(), term.truecolor(), "  " + session::another_session_text()));

  History history(100);
  EditorHooks hooks;
  hooks.candidates = [](std::string_view line, std::size_t cursor) { return complete_command(line, cursor).candidates; };
  hooks.hint_at = hint_command;
  // The editor is given a pointer to `history`, which is declared earlier and therefore destroyed
  // after it.
  auto editor = make_stdio_editor(&history, std::move(hooks));
  if (!editor.ok()) {
    standard_error() << "could not start the interactive prompt: " << editor.error() << "\n";
    return;
  }
  const auto path = history_path([](const char* name) { return std::getenv(name); });
  (void)make_history_private(path);
  (void)history.load(path);

  ReplIo io;
  io.editor = editor.value().get();
  io.history = &history;
  io.history_path = path;
  io.answers = &standard_input();
  // Holds a bare pointer to the editor, which `editor` owns until run_repl returns, after
  // run_session has ended.
  io.read_answer = [ed = editor.value().get()]() -> std::optional<std::string> {
    // Ctrl-C while the question waits declines it, and the run stops.
    ed->drop_typed_ahead();
    LineRead read = ed->read_plain_line(&g_run_cancel);
    // Every other kind becomes none, which the permission prompt takes as a denial and
    // offer_to_stop_apps as leaving the apps running.
    if (read.kind != LineRead::Kind::Line) return std::nullopt;
    return std::move(read.text);
  };
  io.out = &standard_output();
  io.err = &standard_error();
  io.clear_screen = [] {
    // With either end redirected the escape codes are withheld, so they do not land in a file or
    // pipe.
    if (platform::is_terminal(platform::kStandardInput) && platform::is_terminal(platform::kStandardOutput))
      standard_output() << "\x1b[2J\x1b[H" << std::flush;
  };
  run_session(state, term, io);
}

}  // namespace orvek::console
