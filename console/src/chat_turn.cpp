#include "chat_turn.hpp"

#include <iostream>

#include "base/lines.hpp"
#include "agent/text_revision.hpp"
#include "base/utf8.hpp"
#include "config/provider_keys.hpp"
#include "draft_review.hpp"
#include "field_editor.hpp"
#include "session/session_state.hpp"
#include "markdown.hpp"
#include "permission_prompt.hpp"
#include "repl.hpp"
#include "run_render.hpp"
#include "terminal.hpp"

namespace orvek::console {

namespace {

std::ostream& out_of(const ReplState& state) { return state.out != nullptr ? *state.out : std::cout; }
std::ostream& err_of(const ReplState& state) { return state.err != nullptr ? *state.err : std::cerr; }

void add_totals(ReplState& state, const RunCost& cost) { session::add_usage(state, cost.dollars, cost.tokens); }

}  // namespace

void run_chat_turn(ReplState& state, Terminal& term, session::RunRequest request) {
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
    view.model = request.model;
    view.totals = &totals;
    session::RunHooks hooks;
    hooks.on_event = [&view](const agent::AgentEvent& event) { render_chat_event(view, event); };
    // None of Chat's tools needs a question today; the same rule still
    // decides, so a tool that does cannot slip through here.
    bool allow_all = false;
    const auto read_answer = state.read_answer ? state.read_answer : std::function(read_fresh_answer);
    hooks.ask = [&](const agent::ToolCall& call) {
      return ask_tool_permission(term, allow_all, state.project_root, call, read_answer, out_of(state));
    };
    outcome = session::run_request(state, std::move(request), hooks);
    spinner.stop();
  }
  add_totals(state, totals);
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

void run_work_turn(ReplState& state, Terminal& term, session::RunRequest request) {
  RunView view;
  view.terminal = &term;
  view.spinner = term.start_spinner();
  view.started = SteadyClock::now();
  term.set_status("thinking");
  const std::optional<provider::ModelPrices> prices = provider::model_prices(request.model);
  // "All" covers the rest of this run only: a later request, or another
  // project after /cd, is asked about again.
  bool allow_all = false;
  RunCost cost;
  const auto read_answer = state.read_answer ? state.read_answer : std::function(read_fresh_answer);
  std::ostream& out = out_of(state);

  // A draft's revision asks the model the run used.
  const provider::ProviderEndpoint endpoint{request.provider.base_url, config::resolve_api_key(request.provider),
                                            request.provider.kind};
  const std::string model = request.model;

  session::RunHooks hooks;
  hooks.on_event = [&](const agent::AgentEvent& event) { render_run_event(prices, cost, view, event); };
  hooks.ask = [&](const agent::ToolCall& call) {
    return ask_tool_permission(term, allow_all, state.project_root, call, read_answer, out);
  };
  const agent::RunOutcome outcome = session::run_request(state, std::move(request), hooks);

  add_totals(state, cost);
  if (outcome.status == agent::RunStatus::Failed) {
    print_run_end(view, false, false, cost.dollars);
    err_of(state) << "  " << strip_control_sequences(outcome.text) << "\n" << std::flush;
  } else {
    print_run_end(view, true, outcome.paused, cost.dollars);
    if (outcome.paused && !outcome.text.empty()) term.print_line("  " + strip_control_sequences(outcome.text));
  }
  if (!utf8::trim(view.last_text).empty()) state.last_reply = view.last_text;
  // A draft the run saved is reviewed now that the run and its spinner are over.
  if (view.draft) {
    const GmailDraftRecord draft = std::move(*view.draft);
    view.draft.reset();
    const DraftReviser reviser = [endpoint, model](const std::string& instruction, const std::string& text) {
      return agent::revise_text(endpoint, model, instruction, text);
    };
    FieldEditor editor = new_field_editor();
    GmailDraftSink sink;
    review_drafts(term, draft, reviser, editor.ok() ? editor.value().get() : nullptr, sink);
  }
}

}  // namespace orvek::console
