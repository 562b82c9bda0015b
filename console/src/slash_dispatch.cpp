#include "slash_dispatch.hpp"

#include "login_cmd.hpp"
#include "repl.hpp"
#include "slash.hpp"
#include "terminal.hpp"

namespace orvek::console {

ReplAction handle_slash(ReplState& state, Terminal& term, std::string_view line) {
  const SlashLine parsed = split_slash_line(line);
  const auto name = match_slash_name(parsed.word);
  if (!name) {
    term.print_line(unknown_command_line(term.color(), term.truecolor(), strip_control_sequences(parsed.word)));
    return {};
  }
  switch (*name) {
    case SlashName::Exit: return {ReplAction::Kind::Leave, {}};
    case SlashName::Edit: return {ReplAction::Kind::EditLast, {}};
    case SlashName::Help: print_help(term); return {};
    case SlashName::Login: {
      const Result<std::string> signed_in = account_command(term, state, parsed.arg);
      if (signed_in.ok()) {
        term.print_line("  signed in as " + bold(term.color(), strip_control_sequences(signed_in.value())));
      } else {
        term.print_line("  " + red(term.color(), term.truecolor(), strip_control_sequences(signed_in.error())));
      }
      return {};
    }
    case SlashName::Voice:
    case SlashName::Read:
    case SlashName::Connectors:
      term.print_line(not_available_yet_line(term.color(), parsed.word));
      return {};
    default:
      // Commands whose session wiring is not in this build say so plainly.
      term.print_line("  " + dim(term.color(), std::string(parsed.word) + " is not available in this build"));
      return {};
  }
}

}  // namespace orvek::console
