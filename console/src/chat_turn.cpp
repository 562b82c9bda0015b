#include "chat_turn.hpp"

#include <iostream>

#include "agent/run_loop.hpp"
#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "config/policy.hpp"
#include "markdown.hpp"
#include "permission_prompt.hpp"
#include "repl.hpp"
#include "run_render.hpp"
#include "terminal.hpp"

namespace orvek::console {

namespace {

std::ostream& out_of(const ReplState& state) { return state.out != nullptr ? *state.out : std::cout; }
std::ostream& err_of(const ReplState& state) { return state.err != nullptr ? *state.err : std::cerr; }

std::optional<std::string> read_stdin_line() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

void add_totals(ReplState& state, const RunCost& cost) {
  state.session_cost += cost.dollars;
  state.input_tokens += cost.tokens.input;
  state.output_tokens += cost.tokens.output;
  state.cache_read_tokens += cost.tokens.cache_read;
  state.cache_write_tokens += cost.tokens.cache_write;
}

}  // namespace

void run_chat_turn(ReplState& state, Terminal& term, const config::ProviderSettings& provider,
                   const std::string& request, const std::atomic<bool>& cancel) {
  const bool color = term.color();
  const bool tc = term.truecolor();
  bool in_code_block = false;
  RunCost totals;
  agent::RunOutcome outcome;
  {
    Spinner spinner = term.start_spinner();
    ChatView view;
    view.in_code_block = &in_code_block;
    view.terminal = &term;
    view.model = provider.model;
    view.totals = &totals;
    config::Policy policy;
    policy.denied_tools.clear();
    policy.denied_patterns = config::default_denied_patterns();
    std::vector<agent::AgentMessage> history = std::move(state.chat_messages);
    state.chat_messages.clear();
    outcome = agent::run_agent(
        agent::RunRequest{.provider = provider, .model = provider.model, .text = request,
                          .project_root = state.project_root, .mode = agent::AgentMode::Chat,
                          .max_steps = agent::kChatMaxSteps, .review_before_finish = false, .policy = policy,
                          .history = std::move(history)},
        cancel, [&view](const agent::AgentEvent& event) { render_chat_event(view, event); },
        [](const agent::ToolCall&) { return true; });
    spinner.stop();
  }
  add_totals(state, totals);
  state.chat_messages = std::move(outcome.messages);
  if (outcome.status == agent::RunStatus::Failed) {
    term.print_line(red(color, tc, "  " + strip_control_sequences(outcome.text)));
  } else {
    if (outcome.paused && !utf8::trim(outcome.text).empty()) {
      // Held here: the lines are views into it.
      const std::string shown = strip_control_sequences(outcome.text);
      for (const auto line : split_lines(shown)) {
        if (auto rendered = render_markdown(line, in_code_block, color, tc)) term.print_line(*rendered);
      }
    }
    term.print_line("");
    if (!utf8::trim(outcome.text).empty()) state.last_reply = outcome.text;
  }
}

void run_work_turn(ReplState& state, Terminal& term, const config::ProviderSettings& provider,
                   const std::string& request, const std::atomic<bool>& cancel) {
  const config::Policy policy = config::effective_policy(state.project_root, state.settings.policy);
  RunView view;
  view.terminal = &term;
  view.spinner = term.start_spinner();
  view.started = SteadyClock::now();
  term.set_status("thinking");
  const std::optional<provider::ModelPrices> prices = provider::model_prices(provider.model);
  // "All" covers the rest of this run only: a later request, or another
  // project after /cd, is asked about again.
  bool allow_all = false;
  RunCost cost;
  const auto read_answer = state.read_answer ? state.read_answer : std::function(read_stdin_line);
  std::ostream& out = out_of(state);

  std::vector<agent::AgentMessage> history = std::move(state.messages);
  state.messages.clear();
  agent::RunOutcome outcome = agent::run_agent(
      agent::RunRequest{.provider = provider, .model = provider.model, .text = request,
                        .project_root = state.project_root, .mode = state.surface,
                        .max_steps = agent::kAgentMaxSteps, .review_before_finish = true, .policy = policy,
                        .history = std::move(history)},
      cancel, [&](const agent::AgentEvent& event) { render_run_event(prices, cost, view, event); },
      [&](const agent::ToolCall& call) { return ask_tool_permission(term, allow_all, call, read_answer, out); });

  add_totals(state, cost);
  state.messages = std::move(outcome.messages);
  state.paused = outcome.paused;
  if (outcome.status == agent::RunStatus::Failed) {
    print_run_end(view, false, false, cost.dollars);
    err_of(state) << "  " << strip_control_sequences(outcome.text) << "\n" << std::flush;
  } else {
    print_run_end(view, true, outcome.paused, cost.dollars);
    if (outcome.paused && !outcome.text.empty()) term.print_line("  " + strip_control_sequences(outcome.text));
  }
  if (!utf8::trim(view.last_text).empty()) state.last_reply = view.last_text;
  // Drafts are never made on this system (the Gmail connector is not
  // available), so there is nothing to review here.
}

}  // namespace orvek::console
