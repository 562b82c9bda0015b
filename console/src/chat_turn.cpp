#include "chat_turn.hpp"

#include "agent/text_revision.hpp"
#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "draft_review.hpp"
#include "field_editor.hpp"
#include "markdown.hpp"
#include "permission_prompt.hpp"
#include "repl.hpp"
#include "run_render.hpp"
#include "standard_streams.hpp"
#include "terminal.hpp"

namespace orvek::console {

namespace {

std::ostream& out_of(const ReplState& state) { return state.out != nullptr ? *state.out : standard_output(); }
std::ostream& err_of(const ReplState& state) { return state.err != nullptr ? *state.err : standard_error(); }

// Questions go to the session's own input when it has one.
session::QuestionPort question_port(const ReplState& state, Terminal& term) {
  AnswerReader read_answer = state.read_answer ? state.read_answer : AnswerReader(read_fresh_answer);
  return [&term, read_answer = std::move(read_answer), &out = out_of(state)](const session::Question& question) {
    return ask_tool_permission(term, question, read_answer, out);
  };
}

// The run's own events to `sink`; the console keeps no budget caps.
template <class Sink>
std::function<void(const session::RunEvent&)> agent_events(Sink sink) {
  return [sink = std::move(sink)](const session::RunEvent& event) {
    if (const auto* agent_event = std::get_if<protocol::AgentEvent>(&event)) sink(*agent_event);
  };
}

}  // namespace

const session::SessionController& console_session() {
  static const session::SessionController controller(session::kConsoleFrontEnd);
  return controller;
}

void run_chat_turn(ReplState& state, Terminal& term, session::PreparedRun prepared) {
  const bool color = term.color();
  const bool tc = term.truecolor();
  bool in_code_block = false;
  session::RunEnd end;
  {
    Spinner spinner = term.start_spinner();
    ChatView view;
    view.in_code_block = &in_code_block;
    view.terminal = &term;
    session::RunPorts ports;
    ports.events = agent_events([&view](const protocol::AgentEvent& event) { render_chat_event(view, event); });
    // None of Chat's tools needs a question today; the same rule still
    // decides, so a tool that does cannot slip through here.
    ports.questions = question_port(state, term);
    end = session::run_request(console_session(), state, std::move(prepared), ports);
    spinner.stop();
  }
  const protocol::RunOutcome& outcome = end.outcome;
  if (outcome.status == protocol::RunStatus::Failed) {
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

void run_work_turn(ReplState& state, Terminal& term, session::PreparedRun prepared) {
  RunView view;
  view.terminal = &term;
  view.spinner = term.start_spinner();
  view.started = SteadyClock::now();
  term.set_status("thinking");

  // A draft's revision asks the model the run used, with the key the session
  // resolved when it admitted the request.
  const config::ProviderSettings& provider = prepared.request.provider;
  const provider::ProviderEndpoint endpoint{provider.base_url, provider.api_key, provider.kind};
  const std::string model = prepared.request.model;

  session::RunPorts ports;
  ports.events = agent_events([&view](const protocol::AgentEvent& event) { render_run_event(view, event); });
  ports.questions = question_port(state, term);
  const session::RunEnd end = session::run_request(console_session(), state, std::move(prepared), ports);

  const protocol::RunOutcome& outcome = end.outcome;
  if (outcome.status == protocol::RunStatus::Failed) {
    print_run_end(view, false, false, end.cost);
    err_of(state) << "  " << strip_control_sequences(outcome.text) << "\n" << std::flush;
  } else {
    print_run_end(view, true, outcome.paused, end.cost);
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
