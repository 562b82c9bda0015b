/*
 * Shows and changes the model, the active provider and the stored sign-in, all held in
 * state.settings. Each change is made in memory first and then handed to `save`, so a failed write
 * still leaves the session on the new choice. The failure is then reported next to the result
 * instead of being treated as a refusal. Names and error texts are stripped of control sequences
 * before printing.
 */
#include "slash_setup.hpp"

#include <string>
#include <vector>

#include "config/provider_keys.hpp"
#include "model_names.hpp"
#include "config/model_catalog.hpp"
#include "repl.hpp"
#include "slash_account.hpp"
#include "terminal.hpp"

namespace orvek::console {

namespace {

// A change that could not be written still holds for this session; saying so
// keeps the user from expecting it in the next one.
void report_unsaved(Terminal& term, const Status& saved) {
  if (saved.ok()) return;
  term.print_line(yellow(term.color(), term.truecolor(),
                         "  not saved for later sessions: " + strip_control_sequences(saved.error())));
}

}  // namespace

void model_slash(ReplState& state, Terminal& term, std::string_view arg, const SaveSettings& save) {
  const bool color = term.color();
  const bool truecolor = term.truecolor();
  if (arg.empty()) {
    const auto* entry = config::active_provider_settings(state.settings);
    // With no active provider the entry is null: the model name is then empty and no list of
    // choices follows.
    const std::string model = entry != nullptr ? entry->model : std::string();
    term.print_line("  model: " + bold(color, strip_control_sequences(config::model_display_name(model))));
    if (entry != nullptr) {
      std::string list;
      for (const auto& id : config::models_for_provider(*entry)) {
        if (!list.empty()) list += ", ";
        list += config::model_display_name(id);
      }
      term.print_line(dim(color, "  " + strip_control_sequences(list)));
    }
    return;
  }
  if (!state.settings.active_provider) return;
  const auto* entry = config::active_provider_settings(state.settings);
  const std::vector<std::string> offered =
      entry != nullptr ? config::models_for_provider(*entry) : std::vector<std::string>{};
  // The argument is judged against the models the active provider offers, and a refusal returns
  // before any setting is touched.
  auto chosen = model_command(arg, offered);
  if (!chosen.ok()) {
    term.print_line(yellow(color, truecolor, "  " + strip_control_sequences(chosen.error())));
    return;
  }
  auto* target = config::active_provider_settings(state.settings);
  if (target == nullptr) return;
  target->model = chosen.value();
  const Status saved = save(state.settings);
  term.print_line("  model → " + bold(color, strip_control_sequences(config::model_display_name(chosen.value()))));
  report_unsaved(term, saved);
}

void provider_slash(ReplState& state, Terminal& term, std::string_view arg, const SaveSettings& save) {
  const bool color = term.color();
  const bool truecolor = term.truecolor();
  if (arg.empty()) {
    for (const auto& [name, entry] : state.settings.providers) {
      // active_provider is optional, so it is tested before it is read; with none set, every
      // provider gets the hollow mark.
      const bool active = state.settings.active_provider && *state.settings.active_provider == name;
      const std::string mark = active ? accent(color, truecolor, "●") : dim(color, "○");
      term.print_line("  " + mark + " " + strip_control_sequences(name));
    }
    return;
  }
  const std::string name(arg);
  // The name must match a key exactly. Checking before the assignment keeps active_provider from
  // naming an entry that doesn't exist.
  if (state.settings.providers.find(name) == state.settings.providers.end()) {
    term.print_line(red(color, truecolor, "  no provider named " + strip_control_sequences(name)));
    return;
  }
  state.settings.active_provider = name;
  const Status saved = save(state.settings);
  term.print_line("  provider → " + bold(color, strip_control_sequences(name)));
  report_unsaved(term, saved);
}

void logout_slash(ReplState& state, Terminal& term, const SaveSettings& save) {
  const bool color = term.color();
  const bool truecolor = term.truecolor();
  // False means no stored token was forgotten, so there is nothing to save.
  if (!forget_managed_keys(state.settings)) {
    term.print_line(dim(color, "  not signed in"));
    return;
  }
  // The result is kept for later, because the message also depends on which other sources still
  // sign in.
  const Status saved = save(state.settings);
  // A token from the environment or a .env file still signs in; forgetting
  // the stored one alone would not sign this machine out.
  std::vector<std::string> still;
  for (const auto& [name, entry] : state.settings.providers) {
    if (!config::is_managed_base(entry.base_url)) continue;
    for (const auto& candidate : config::api_key_candidates(entry)) {
      // A managed provider may also have candidates that don't look like access tokens; those
      // don't count as being signed in.
      if (!config::looks_like_access_token(candidate.key)) continue;
      const std::string source = config::describe_key_source(candidate.source);
      // Several providers can read the same source. If two entries both find a token in one
      // environment variable, it is listed once.
      bool seen = false;
      for (const auto& s : still) seen = seen || s == source;
      if (!seen) still.push_back(source);
    }
  }
  // A failed save comes first: the stored token is still on disk and would be back in the next
  // session, whatever else was found.
  if (!saved.ok()) {
    term.print_line(red(color, truecolor,
                        "  signed out for this session only — could not save the settings: " +
                            strip_control_sequences(saved.error())));
  } else if (still.empty()) {
    term.print_line(dim(color, "  signed out on this machine — the account is untouched"));
  } else {
    term.print_line(dim(color, "  forgot the stored token — the account is untouched"));
  }
  // These lines follow whichever message was printed above, a failed save included.
  for (const auto& source : still) {
    term.print_line(yellow(color, truecolor,
                           "  still signed in through " + strip_control_sequences(source) +
                               " — remove the token there to sign out fully"));
  }
}

}  // namespace orvek::console
