/*
 * Builds the session header as styled lines from the settings and the project folder, then prints
 * them one by one through the terminal.
 */
#include "banner.hpp"

#include "config/provider_keys.hpp"
#include "config/model_catalog.hpp"
#include "git/own_git.hpp"
#include "repl.hpp"
#include "terminal.hpp"

namespace orvek::console {

std::vector<std::string> banner_text(bool color, bool truecolor, const ReplState& state) {
  std::string model = "no provider configured";
  if (const auto* entry = config::active_provider_settings(state.settings)) {
    // The model name and the folder path are stripped before styling, since stripping the finished
    // line could take its colour codes away too.
    model = strip_control_sequences(config::model_display_name(entry->model));
  }
  std::vector<std::string> out;
  out.emplace_back();
  out.push_back("  " + accent(color, truecolor, bold(color, "🦅 ORVEK_ZIRU")) + "  " +
                dim(color, "Autonomous. Efficient. Built for real work."));
  out.push_back("  " + dim(color, strip_control_sequences(state.project_root.string())));
  out.push_back("  " + dim(color, "model " + model) + "  " + dim(color, "· /help for commands"));
  // With a notice the header grows from five lines to six.
  if (const auto notice = git::no_kernel_rule_notice()) out.push_back("  " + dim(color, *notice));
  out.emplace_back();
  return out;
}

void banner_lines(Terminal& term, const ReplState& state) {
  for (const auto& line : banner_text(term.color(), term.truecolor(), state)) term.print_line(line);
}

}  // namespace orvek::console
