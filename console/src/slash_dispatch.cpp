/*
 * Carries out one slash line against the session. The line is split and matched, the outside
 * services are filled in, and a switch passes the session state, the terminal and the argument to
 * the command's own function. Commands that only report get their lines back and print them here.
 * Leaving, editing the last message and starting fresh are not finished here: they go back to the
 * caller as a ReplAction, while the other commands return the default, which means carry on.
 */
#include "slash_dispatch.hpp"

#include <cstdlib>

#include "base/utf8.hpp"
#include "config/settings.hpp"
#include "connect_cmd.hpp"
#include "login_cmd.hpp"
#include "provider/allowance.hpp"
#include "repl.hpp"
#include "session/run.hpp"
#include "slash.hpp"
#include "slash_account.hpp"
#include "slash_run.hpp"
#include "slash_session.hpp"
#include "slash_setup.hpp"
#include "slash_surface.hpp"
#include "terminal.hpp"
#include "voice_cmd.hpp"

namespace orvek::console {

namespace {

void print_all(Terminal& term, const std::vector<std::string>& lines) {
  for (const auto& line : lines) term.print_line(line);
}

// Any failure becomes an empty result, so /usage falls back to the dashboard line instead of
// showing an error.
std::optional<provider::Allowance> ask_allowance(std::string_view token) {
  auto allowance = provider::query_allowance(token);
  if (!allowance.ok()) return std::nullopt;
  return allowance.value();
}

}  // namespace

// Empty services select the real environment, settings file and allowance query.
ReplAction handle_slash(ReplState& state, Terminal& term, std::string_view line) {
  return handle_slash(state, term, line, SlashServices{});
}

ReplAction handle_slash(ReplState& state, Terminal& term, std::string_view line, const SlashServices& services) {
  const bool color = term.color();
  const bool truecolor = term.truecolor();
  const SlashLine parsed = split_slash_line(line);
  const auto name = match_slash_name(parsed.word);
  if (!name) {
    // The word is user input echoed to the terminal, so its control sequences are removed before
    // it goes into the line.
    term.print_line(unknown_command_line(color, truecolor, strip_control_sequences(parsed.word)));
    return {};
  }
  // Each member falls back on its own, so a test can replace one service and keep the others real.
  const auto getenv = services.getenv ? services.getenv : [](const char* n) { return std::getenv(n); };
  const SaveSettings save = services.save_settings ? services.save_settings : SaveSettings(config::save_settings);
  const auto allowance = services.allowance ? services.allowance : ask_allowance;

  // Each case returns by itself. Leaving out a default label lets a compiler that checks enum
  // switches point out a SlashName without a case.
  switch (*name) {
    case SlashName::Exit: return {ReplAction::Kind::Leave, {}};
    case SlashName::Edit: return {ReplAction::Kind::EditLast, {}};
    case SlashName::Help: print_help(term); return {};

    case SlashName::Continue:
      // A resume is an ordinary turn with a fixed request text, and it is sent only while the
      // session is marked as paused.
      if (!state.paused) {
        term.print_line(dim(color, "  nothing paused to continue"));
      } else {
        run_turn(state, term, std::string(session::kResumeRequest));
      }
      return {};
    case SlashName::Retry:
      // A request of nothing but white space counts as none.
      if (utf8::trim(state.last_request).empty()) {
        term.print_line(dim(color, "  nothing to retry yet"));
      } else {
        // Only a one-line preview is shown; the turn below still gets the full request.
        term.print_line("  " + dim(color, "retrying:") + " " +
                        strip_control_sequences(slash_preview(state.last_request)));
        // run_turn receives the whole state and may change it, so the request is copied out first.
        // Passing last_request itself would hand over text that could change during the turn.
        const std::string request = state.last_request;
        run_turn(state, term, request);
      }
      return {};
    // The text from fresh_start is not printed here but handed to the caller to show.
    case SlashName::New: return {ReplAction::Kind::Show, fresh_start(state, term)};
    case SlashName::Plan: print_all(term, plan_lines(color, truecolor, state.project_root)); return {};
    case SlashName::Copy: print_all(term, copy_lines(color, truecolor, state.last_reply)); return {};
    case SlashName::Diff: print_all(term, diff_lines(color, truecolor, state.project_root)); return {};
    case SlashName::Apps: print_all(term, apps_lines(color, truecolor, state.project_root)); return {};
    case SlashName::Stop: print_all(term, stop_lines(color, truecolor, state.project_root, parsed.arg)); return {};

    case SlashName::Cwd:
      term.print_line("  " + strip_control_sequences(state.project_root.string()));
      return {};
    case SlashName::Cd:
      // Without an argument the command only tells where the session is and how to move. With one,
      // the session carries on whatever change_folder returns, so the result is dropped.
      if (parsed.arg.empty()) {
        term.print_line("  " + strip_control_sequences(state.project_root.string()));
        term.print_line(dim(color, "  /cd <folder> to work somewhere else"));
      } else {
        (void)change_folder(state, term, parsed.arg, getenv);
      }
      return {};

    case SlashName::Chat: toggle_chat(state, term); return {};
    // The three surface commands differ only in the mode they pass. /build stands for
    // AgentMode::Ziru, and the argument may be empty.
    case SlashName::Build: switch_surface(state, term, protocol::AgentMode::Ziru, parsed.arg); return {};
    case SlashName::Work: switch_surface(state, term, protocol::AgentMode::Work, parsed.arg); return {};
    case SlashName::Motion: switch_surface(state, term, protocol::AgentMode::Motion, parsed.arg); return {};

    case SlashName::WhoAmI: print_all(term, whoami_lines(color, truecolor, state.settings)); return {};
    case SlashName::Logout: logout_slash(state, term, save); return {};
    case SlashName::Cost: term.print_line(cost_line(color, state.session_cost)); return {};
    case SlashName::Usage: {
      // The allowance function is passed on, not called here: usage_lines calls it only when the
      // active entry is managed and has a key.
      print_all(term, usage_lines(color, truecolor, state.settings, session::usage_totals(state), allowance));
      return {};
    }

    case SlashName::Model: model_slash(state, term, parsed.arg, save); return {};
    case SlashName::Provider: provider_slash(state, term, parsed.arg, save); return {};

    case SlashName::Voice: voice_command(term, parsed.arg); return {};
    case SlashName::Read:
      // /read and /say share one SlashName, so the typed word decides: /say speaks its argument,
      // /read the last reply. A further alias for /say would have to be tested here too.
      if (parsed.word == "/say") {
        say_slash(term, parsed.arg);
      } else {
        read_slash(term, state.last_reply);
      }
      return {};
    case SlashName::Connectors: connectors_command(term, parsed.arg); return {};
    case SlashName::Login: {
      // The result holds either the account's name or an error text. Both are stripped of control
      // sequences before they are printed.
      const Result<std::string> signed_in = account_command(term, state, parsed.arg);
      if (signed_in.ok()) {
        term.print_line("  signed in as " + bold(color, strip_control_sequences(signed_in.value())));
      } else {
        term.print_line("  " + red(color, truecolor, strip_control_sequences(signed_in.error())));
      }
      return {};
    }
  }
  // Commands whose session wiring is not in this build say so plainly.
  term.print_line("  " + dim(color, std::string(parsed.word) + " is not available in this build"));
  return {};
}

}  // namespace orvek::console
