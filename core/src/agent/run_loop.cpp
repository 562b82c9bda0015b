/*
 * Drives a request through repeated model turns: a reply with tool calls has their results fed
 * back into the conversation, while a plain text reply must pass several checks before it may end
 * the run. The conversation, its estimated size, the plan and the nudge counters live in one
 * object used for a single run. A step that yields no outcome leads to another turn; an outcome
 * means the conversation has been moved out and the object is spent. A delegated task re-enters
 * the same loop one level deeper with the same services, cancel flag and approval callback.
 */
#include "agent/run_loop.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "agent/audit_log.hpp"
#include "agent/compaction.hpp"
#include "config/memory.hpp"
#include "agent/plan.hpp"
#include "agent/project_snapshot.hpp"
#include "agent/prompts.hpp"
#include "agent/provider_errors.hpp"
#include "agent/run_guards.hpp"
#include "agent/subagent.hpp"
#include "base/utf8.hpp"
#include "platform/beneath.hpp"
#include "config/workspace_trust.hpp"
#include "config/model_catalog.hpp"
#include "tools/argument_check.hpp"
#include "tools/registry.hpp"
#include "tools/tool_args.hpp"

namespace orvek::agent {

namespace {

// This limit counts bytes, so echo_tail must shift its cut to a character boundary; the audit
// limit below counts characters and needs no such shift.
constexpr std::size_t kEchoBytes = 1200;
constexpr std::size_t kRequestAuditChars = 140;

using utf8::is_blank;
using tools::string_arg;

// Keeps an assistant turn from being stored without text when the loop has to answer a blank reply
// with a message of its own.
std::string or_placeholder(const std::string& text, std::string_view placeholder) {
  return is_blank(text) ? std::string(placeholder) : text;
}

std::size_t done_steps(const protocol::Plan& plan) {
  return static_cast<std::size_t>(std::count_if(plan.steps.begin(), plan.steps.end(),
                                                [](const protocol::PlanStep& s) { return s.status == protocol::PlanStatus::Done; }));
}

// Compares step by step in order, so moving a step counts as a change even when titles and
// statuses are otherwise the same. update_plan uses this to spot a plan call that achieved
// nothing.
bool same_steps(const protocol::Plan& a, const protocol::Plan& b) {
  if (a.steps.size() != b.steps.size()) return false;
  for (std::size_t i = 0; i < a.steps.size(); ++i) {
    if (a.steps[i].title != b.steps[i].title || a.steps[i].status != b.steps[i].status) return false;
  }
  return true;
}

// The prompt names only the tools the run offers.
std::string system_prompt_for(protocol::AgentMode mode, std::uint64_t window, const std::filesystem::path& root,
                              const OfferedTools& offered) {
  const std::string root_text = root.string();
  // The window is tested before the mode, so a run with a compact prompt gets neither
  // mode-specific text nor the memory section, whatever its mode.
  if (uses_compact_prompt(window)) return build_compact_prompt(root_text, offered);
  switch (mode) {
    case protocol::AgentMode::Work:
      return build_work_prompt(root_text, config::memory_prompt_section(root), platform::os_words(), offered);
    case protocol::AgentMode::Motion:
      return build_motion_prompt(root_text, config::memory_prompt_section(root), platform::os_words(), offered);
    case protocol::AgentMode::Chat:
      return build_chat_prompt(root_text, utc_date_today(), offered);
    case protocol::AgentMode::Ziru:
    default: {
      PromptContext context;
      context.memory_section = config::memory_prompt_section(root);
      for (auto& repo : config::trusted_workspace(root).repos) {
        context.linked_repos.push_back(LinkedRepo{std::move(repo.name), std::move(repo.path)});
      }
      return build_ziru_prompt(root_text, context, platform::os_words(), offered);
    }
  }
}

// Holds the state of one run and is good for one call of run(), because every ending moves
// history_ out. Most constructor arguments are kept as references, so the caller's objects must
// outlive the call.
class Run {
 public:
  Run(const RunServices& services, std::uint64_t depth, const config::ProviderSettings& provider,
      const std::string& model, const std::string& request, const std::filesystem::path& root,
      std::uint64_t max_steps, bool review_before_finish, const config::Policy& policy,
      const std::atomic<bool>& cancel, protocol::AgentMode mode, const protocol::AgentEventSink& on_event, const protocol::ToolApproval& approve)
      : services_(services),
        registry_(services.tools != nullptr ? *services.tools : tools::tool_registry()),
        depth_(depth),
        provider_(provider),
        model_(model),
        request_(request),
        root_(root),
        max_steps_(max_steps),
        policy_(policy),
        cancel_(cancel),
        mode_(mode),
        on_event_(on_event),
        approve_(approve),
        review_done_(!review_before_finish) {}

  // Each pass checks the step limit, then the cancel flag, then the conversation size, and only
  // then asks the model. The order matters: a pause or stop costs no further request, and the
  // model sees the conversation after any compaction.
  protocol::RunOutcome run(std::vector<protocol::ImageAttachment> images, std::vector<protocol::AgentMessage> history) {
    history_ = std::move(history);
    prologue(std::move(images));
    for (;;) {
      // Tested before the request, so a limit of 0 pauses without any model turn, and a limit of 3
      // pauses at the top of the fourth pass. Replies to the loop's own nudges count as steps too.
      if (steps_ >= max_steps_) {
        audit("END  step limit reached");
        return end(protocol::RunStatus::Completed, step_cap_text(max_steps_), true);
      }
      if (cancel_.load(std::memory_order_acquire)) {
        audit("END  stopped by user");
        return end(protocol::RunStatus::Completed, std::string(kStoppedText), true);
      }
      if (history_size_ > budget_) {
        // Compaction can shift messages, so the position of the request is passed in and replaced
        // by the returned one. The running size estimate no longer fits the shortened conversation
        // and is computed afresh.
        request_index_ = compact_history(history_, target_, request_index_);
        history_size_ = estimate_history_size(history_);
      }
      provider::TurnResult result =
          services_.model_turn(provider_, model_, system_prompt_, history_, tools_, on_event_, cancel_);
      if (!result.ok()) {
        // A request killed by the user's stop ends like any other stop, not as a failure.
        if (cancel_.load(std::memory_order_acquire)) {
          audit("END  stopped by user");
          return end(protocol::RunStatus::Completed, std::string(kStoppedText), true);
        }
        // This ending does not go through end(), so the conversation and the token totals are
        // handed over explicitly; otherwise the caller would lose both on a provider failure.
        return finish_on_provider_error(std::move(result.error().text), std::move(history_), totals_);
      }
      // An empty result means the turn has already appended what the model should read next, so
      // the loop simply goes round again.
      if (auto ending = turn(std::move(result.reply()))) return std::move(*ending);
      if (depth_ == 0 && services_.after_turn) services_.after_turn(history_);
    }
  }

 private:
  void emit(protocol::AgentEvent ev) { on_event_(ev); }

  // Keeps the size estimate current so that a turn costs what it adds, not
  // what the whole conversation weighs.
  void append(protocol::AgentMessage message) {
    // The size must be taken before the move on the next line, which leaves the message's contents
    // unspecified.
    history_size_ += estimate_message_size(message);
    history_.push_back(std::move(message));
  }
  void audit(std::string_view entry) { append_audit_entry(root_, entry); }

  // Moves the conversation into the outcome, so anything that belongs in it, such as the final
  // reply, has to be appended beforehand. The paused flag separates a run that stopped early from
  // one that finished, since both carry the status Completed.
  protocol::RunOutcome end(protocol::RunStatus status, std::string text, bool paused) {
    protocol::RunOutcome outcome;
    outcome.status = status;
    outcome.text = std::move(text);
    outcome.messages = std::move(history_);
    outcome.input_tokens = totals_.input;
    outcome.output_tokens = totals_.output;
    outcome.cache_read_tokens = totals_.cache_read;
    outcome.cache_write_tokens = totals_.cache_write;
    outcome.paused = paused;
    return outcome;
  }

  void add_usage(const protocol::TokenUsage& u) {
    totals_.input += u.input;
    totals_.output += u.output;
    totals_.cache_read += u.cache_read;
    totals_.cache_write += u.cache_write;
  }

  // Sets up what the loop relies on. The window comes first because the tools, the prompt and the
  // size limits depend on it; the tools come before the prompt because the prompt is built from
  // their names.
  void prologue(std::vector<protocol::ImageAttachment> images) {
    // A size reported by the server wins over the catalog. A missing probe function and a probe
    // without an answer are treated alike, and both fall back to the model's catalog entry.
    const std::optional<std::uint64_t> probed =
        services_.probe_context_window ? services_.probe_context_window(provider_) : std::nullopt;
    const std::uint64_t window = probed ? *probed : config::context_window(model_);
    tools_ = services_.tools_for_context(mode_, window);
    tool_names_.reserve(tools_.size());
    for (const auto& t : tools_) tool_names_.push_back(t.name);
    system_prompt_ = system_prompt_for(mode_, window, root_, OfferedTools(tool_names_));

    // The earlier conversation is measured before the request is appended, since append() adds to
    // this figure. Measuring afterwards would count the request twice.
    history_size_ = estimate_history_size(history_);
    if (images.empty()) {
      append(protocol::UserText{request_});
    } else {
      append(protocol::UserWithImages{request_, std::move(images)});
    }
    // Remembers where the current request sits, so that compact_history can be told which message
    // it is: with 6 earlier messages the index is 6.
    request_index_ = history_.size() - 1;

    if (depth_ == 0) {
      // A nested run skips this and starts with an empty plan, so the steps stored for the project
      // do not hold up the end of a subagent's task.
      plan_ = load_plan(root_);
      if (!plan_.steps.empty()) emit(protocol::event::PlanUpdate{plan_});
    }
    budget_ = history_budget(window);
    target_ = compaction_target(window);
    audit("RUN  " + std::string(utf8::take_chars(request_, kRequestAuditChars)));
  }

  // One model reply; an ending when the run is over.
  std::optional<protocol::RunOutcome> turn(provider::ModelReply reply) {
    const bool cut = is_output_limit_stop(reply.stop_reason);
    std::vector<std::string> dropped;
    // A reply cut at the output limit may end in the middle of a call's arguments. Such calls are
    // removed before anything looks at tool_calls, and what was dropped is reported to the model
    // in the continuation note.
    if (cut) dropped = drop_malformed_calls(reply);

    add_usage(reply.usage);
    emit(protocol::event::Usage{reply.usage});
    if (!is_blank(reply.text)) emit(protocol::event::Text{reply.text});
    ++steps_;

    std::optional<std::string> note;
    if (cut) {
      ++cut_streak_;
      const std::uint64_t limit = config::max_output_tokens(provider_.base_url, model_);
      // The streak counts consecutive cut replies, as a complete reply sets it back to 0. Past the
      // maximum the run pauses instead of asking for yet another continuation.
      if (cut_streak_ > kMaxCutStreak) return end(protocol::RunStatus::Completed, output_limit_pause_text(limit), true);
      emit(protocol::event::Text{output_limit_notice(cut_streak_)});
      note = continuation_note(limit, dropped);
      // With no usable call left, the note goes out as a user message and the turn stops here,
      // because a cut text must not be taken for a final answer. If calls remain, they run and the
      // note travels with their results.
      if (reply.tool_calls.empty()) {
        append(protocol::AssistantTurn{or_placeholder(reply.text, "(reply cut off at the output limit)"), {}});
        append(protocol::UserText{std::move(*note)});
        return std::nullopt;
      }
    } else {
      cut_streak_ = 0;
    }

    // A complete reply without calls is the model's way of saying it is done, which
    // finishing_checks may still overrule.
    if (reply.tool_calls.empty()) return finishing_checks(std::move(reply.text));
    tool_turn(std::move(reply), std::move(note));
    return std::nullopt;
  }

  // Decides whether a text reply may end the run. The checks go in order: tools written out as
  // text, the self-review, then open plan steps. The first one that objects appends a message for
  // the model and returns nothing, so each objection costs one more turn.
  std::optional<protocol::RunOutcome> finishing_checks(std::string text) {
    // This allowance is shared with the stall nudges in tool_turn and is never refilled, so a run
    // that used it up there accepts a reply like this without a further reminder.
    if (nudges_ < kMaxNudges) {
      const std::vector<std::string> missing = written_out_tool_names(text, tool_names_);
      if (!missing.empty()) {
        append(protocol::AssistantTurn{or_placeholder(text, "(no comment)"), {}});
        emit(protocol::event::Text{missing_tool_notice(missing)});
        append(protocol::UserText{missing_tool_request(missing, tool_names_)});
        ++nudges_;
        return std::nullopt;
      }
    }
    // The review is asked for at most once, and only after a call that counts as work; a run that
    // merely looked things up goes straight on to the plan check.
    if (!review_done_ && work_) {
      append(protocol::AssistantTurn{or_placeholder(text, "Done."), {}});
      emit(protocol::event::Text{std::string(kReviewNotice)});
      append(protocol::UserText{
          self_review_request(request_, review_hint(root_, !written_.empty(), mode_), project_snapshot(root_))});
      review_done_ = true;
      return std::nullopt;
    }
    // The titles are string views, so plan_ is left untouched until the messages built from them
    // are complete.
    const std::vector<std::string_view> titles = unfinished_step_titles(plan_);
    if (titles.empty()) {
      audit("END  finished");
      // The reply is stored before end() moves the conversation out and before the text itself is
      // moved into the outcome.
      keep_final_reply(text);
      return end(protocol::RunStatus::Completed, std::move(text), false);
    }
    // Open steps are first answered with a limited number of reminders. Once those are used up,
    // the code below either starts a new round of them or gives up.
    if (plan_nudges_ < kMaxPlanNudges) {
      ++plan_nudges_;
      append(protocol::AssistantTurn{or_placeholder(text, "(no comment)"), {}});
      emit(protocol::event::Text{plan_nudge_notice(plan_nudges_)});
      append(protocol::UserText{plan_nudge_request(titles, project_snapshot(root_))});
      // From here on the self-review is skipped, even if its turn had not come yet because no work
      // had been done so far.
      review_done_ = true;
      return std::nullopt;
    }
    const ProgressFingerprint progress = progress_fingerprint(root_, plan_);
    std::optional<std::string> stop_reason;
    // Compares the project and plan with their state at the previous continuation. An equal
    // fingerprint means the whole round of reminders changed nothing, so another would be
    // pointless. At the first continuation there is no earlier value and this test cannot stop the
    // run.
    if (carry_on_progress_ && *carry_on_progress_ == progress) {
      stop_reason = std::string(kNoProgressReason);
    } else if (carry_ons_ >= kMaxCarryOns) {
      stop_reason = carry_on_limit_reason(carry_ons_);
    }
    if (stop_reason) {
      audit("END  finished with outstanding plan steps");
      // The outcome text adds the reason and the open steps for the user, while the conversation
      // keeps just what the model itself said.
      std::string outcome_text = outstanding_steps_text(text, *stop_reason, titles);
      keep_final_reply(text);
      return end(protocol::RunStatus::Completed, std::move(outcome_text), true);
    }
    ++carry_ons_;
    // Refills the reminders for the next round. The total stays bounded because carry_ons_ only
    // grows and is checked against its own maximum above.
    plan_nudges_ = 0;
    audit("AUTO  continuing (" + std::to_string(carry_ons_) + ") with steps outstanding");
    emit(protocol::event::Text{carry_on_notice(titles.size(), carry_ons_)});
    append(protocol::UserText{carry_on_request(titles)});
    carry_on_progress_ = progress;
    review_done_ = true;
    return std::nullopt;
  }

  // The last reply stays in the conversation so that the next request (a
  // follow-up, a yes or no) is read against what the model actually said.
  void keep_final_reply(const std::string& text) {
    // A blank reply adds nothing here: no user message follows it in this run, so no placeholder
    // is needed.
    if (!is_blank(text)) append(protocol::AssistantTurn{text, {}});
  }

  // Runs the calls of one reply and watches for two kinds of stall: the same calls repeated, and
  // turns that only update the plan. Whether a nudge is due is settled before the calls run, but
  // it is sent after their results, so that the results directly follow the turn that asked for
  // them.
  void tool_turn(provider::ModelReply reply, std::optional<std::string> note) {
    const std::uint64_t fingerprint = call_fingerprint(reply.tool_calls);
    // The count is of repeats, not of occurrences: three identical turns in a row give 0, 1 and 2.
    // How many are tolerated depends on the calls themselves.
    if (previous_fingerprint_ && *previous_fingerprint_ == fingerprint) {
      ++repeat_count_;
    } else {
      repeat_count_ = 0;
    }
    const bool repeat_due = repeat_count_ >= repeat_threshold(reply.tool_calls) && nudges_ < kMaxNudges;
    if (all_calls_plan(reply.tool_calls)) {
      ++planning_streak_;
    } else {
      planning_streak_ = 0;
    }
    // Two plan-only turns in a row are enough: the first brings the streak to 1, the second to 2.
    const bool planning_due = planning_streak_ >= 2 && nudges_ < kMaxNudges;
    previous_fingerprint_ = fingerprint;

    // The calls are copied into the conversation rather than moved, because the loop below still
    // reads them.
    append(protocol::AssistantTurn{reply.text, reply.tool_calls});
    std::vector<protocol::ToolResult> results;
    results.reserve(reply.tool_calls.size());
    for (const protocol::ToolCall& call : reply.tool_calls) results.push_back(handle_call(call));
    // The continuation note is attached to the last result, so no separate user message is needed
    // after the results.
    if (note && !results.empty()) results.back().content += "\n\n[note] " + *note;
    append(protocol::ToolResults{std::move(results)});

    // At most one nudge is sent per turn, and the planning one takes precedence when both are due.
    // Its streak restarts at 0, so two more plan-only turns must pass before it can fire again.
    if (planning_due) {
      audit("STALL  planning without acting");
      emit(protocol::event::Text{std::string(kPlanningStallNotice)});
      const std::vector<std::string_view> titles = unfinished_step_titles(plan_);
      append(
          protocol::UserText{planning_stall_request(titles.empty() ? std::string_view("the first step") : titles.front())});
      ++nudges_;
      planning_streak_ = 0;
    } else if (repeat_due) {
      audit("STALL  nudged to change approach");
      emit(protocol::event::Text{std::string(kRepeatStallNotice)});
      append(protocol::UserText{std::string(kRepeatStallRequest)});
      ++nudges_;
      // The previous fingerprint is kept, so the same calls in the very next turn already count as
      // repeat 1.
      repeat_count_ = 0;
    }
  }

  const protocol::ToolRecord* record_of(std::string_view name) const { return registry_.find(name); }

  // A turn of nothing but plan updates: planning without acting.
  bool all_calls_plan(const std::vector<protocol::ToolCall>& calls) const {
    // all_of is true for an empty list, which would make a turn without calls look like planning.
    if (calls.empty()) return false;
    return std::all_of(calls.begin(), calls.end(), [&](const protocol::ToolCall& c) {
      const protocol::ToolRecord* record = record_of(c.name);
      return record != nullptr && record->loop_role == protocol::LoopRole::Plan;
    });
  }

  // What the call gets back when its arguments cannot be run, judged by the
  // schema the run offered for it; the same text the executor would give.
  std::optional<std::string> argument_refusal(const protocol::ToolCall& call) const {
    for (const auto& tool : tools_) {
      if (tool.name == call.name) return tools::call_argument_refusal(record_of(call.name), tool.parameters, call.input);
    }
    return std::nullopt;
  }

  bool offered(const std::string& name) const {
    return std::find(tool_names_.begin(), tool_names_.end(), name) != tool_names_.end();
  }

  // Takes a call through its gates and turns every outcome, refusals included, into a result
  // carrying the call's id, so no call stays unanswered. Refusals are returned as text that the
  // model can react to.
  protocol::ToolResult handle_call(const protocol::ToolCall& call) {
    const std::string label = tools::call_label(registry_, call);
    const protocol::ToolRecord* record = record_of(call.name);
    const protocol::LoopRole role = record != nullptr ? record->loop_role : protocol::LoopRole::None;
    std::string output;
    // Only what the run offered may run: a Chat run must not start a command
    // because the model named one.
    if (!offered(call.name)) {
      const std::string reason = not_offered_reason(call.name);
      emit(protocol::event::Activity{"⛔ Blocked: " + label});
      audit("BLOCKED  " + label + "  (" + reason + ")");
      output = "error: " + reason;
    } else if (auto invalid = argument_refusal(call)) {
      // The model is told which argument is missing or wrong; nothing is
      // asked or run on a call the tool could only half read.
      output = *invalid;
    } else if (role == protocol::LoopRole::Plan) {
      // Plan and subagent calls are handled by the loop itself and do not reach the policy or
      // approval checks. The calls a subagent makes do pass them, since its run receives the same
      // policy and approval callback.
      output = update_plan(call);
    } else if (role == protocol::LoopRole::Subagent) {
      output = spawn_subagent(call);
    } else if (auto reason = services_.check_policy(policy_, call)) {
      // The policy is consulted before the user, who is therefore never asked to approve a call
      // that the policy forbids.
      emit(protocol::event::Activity{"⛔ Blocked: " + label});
      audit("BLOCKED  " + label + "  (" + *reason + ")");
      output = "error: " + *reason;
    } else if (!approve_(call)) {
      emit(protocol::event::Activity{"🚫 Declined: " + label});
      audit("DECLINED  " + label);
      output = std::string(kDeclinedOutput);
    } else if (record != nullptr && record->reports_draft) {
      output = gmail_draft(call, label);
    } else if (record != nullptr && record->reports_written_file) {
      output = write_call(call);
    } else {
      // A tool counts as work unless its record marks it as an observation, and a tool without a
      // record counts as work too. This is what later makes the self-review apply.
      if (record == nullptr || !record->observation) work_ = true;
      emit(protocol::event::Activity{label});
      output = services_.execute_tool(root_, call, cancel_);
      if (record != nullptr && record->echo_output) emit(protocol::event::Text{echo_tail(output)});
    }
    // Written for refused calls as well, so a blocked call leaves two entries: the reason, and
    // then the first line of what the model was told.
    audit(label + "  →  " + first_output_line(output));
    return protocol::ToolResult{call.id, call.name, std::move(output)};
  }

  std::string update_plan(const protocol::ToolCall& call) {
    protocol::Plan next = parse_plan_args(call.input);
    // Must be compared before the next line overwrites plan_; afterwards the two would no longer
    // be distinguishable.
    const bool unchanged = same_steps(next, plan_);
    plan_ = std::move(next);
    const std::string counts = std::to_string(done_steps(plan_)) + "/" + std::to_string(plan_.steps.size());
    std::string not_saved;
    if (depth_ == 0) {
      // A failed save does not fail the call: the new plan stays in memory and the model is told
      // that it is not stored. A nested run neither saves nor announces its plan, which keeps the
      // top-level plan intact.
      if (Status saved = save_plan(root_, plan_); !saved)
        not_saved = "(The plan holds for this run but is not saved: " + saved.error() + ")";
      emit(protocol::event::PlanUpdate{plan_});
      audit("PLAN  " + counts + " steps done");
    }
    const std::string summary = render_plan(plan_) + not_saved;
    if (unchanged) {
      return "The plan is unchanged (" + counts +
             " done) — this call did nothing. Stop planning and do the next step: use run_command to run a real "
             "command, or write_file with a path relative to the project root.\n" +
             summary;
    }
    return "Plan updated (" + counts + " done).\n" + summary;
  }

  std::string spawn_subagent(const protocol::ToolCall& call) {
    // Only a run at depth 0 may delegate, so nesting stops after one level.
    if (depth_ >= 1) return std::string(kNestedSubagentRefusal);
    const std::string task = subagent_task(call);
    if (task.empty()) return std::string(kMissingTaskError);
    emit(protocol::event::Activity{"🤝 Delegating: " + task});
    audit("SUBAGENT  " + task);
    const protocol::AgentEventSink forward = forward_subagent_event(on_event_);
    // The nested run gets neither the conversation nor the images, so the task text must say all
    // that the subagent needs. It runs to its end before this call returns, and its steps count
    // against its own limit, not this run's.
    const protocol::RunOutcome nested =
        run_agent_with(services_,
                       RunRequest{.provider = provider_, .model = model_, .text = task, .project_root = root_,
                                  .mode = mode_, .max_steps = kSubagentMaxSteps, .review_before_finish = false,
                                  .policy = policy_, .depth = depth_ + 1},
                       cancel_, forward, approve_);
    // The nested tokens join this run's totals, so the final outcome covers the delegated work as
    // well.
    add_usage(protocol::TokenUsage{nested.input_tokens, nested.output_tokens, nested.cache_read_tokens,
                                   nested.cache_write_tokens});
    return subagent_output(nested);
  }

  std::string gmail_draft(const protocol::ToolCall& call, const std::string& label) {
    work_ = true;
    emit(protocol::event::Activity{label});
    Result<std::string> key = services_.managed_account_key();
    if (!key.ok()) return "error: " + key.error();
    Result<protocol::GmailDraftRecord> draft =
        services_.gmail_draft(key.value(), string_arg(call.input, "to"), string_arg(call.input, "subject"),
                              string_arg(call.input, "body"));
    if (!draft.ok()) return "error: " + draft.error();
    const protocol::GmailDraftRecord& record = draft.value();
    emit(protocol::event::GmailDraft{record});
    return "Draft saved in Gmail for " + record.to + " — \"" + record.subject +
           "\".\nIt is not sent. The user will review it and decide.\nid: " + record.id;
  }

  std::string write_call(const protocol::ToolCall& call) {
    work_ = true;
    const std::string path = string_arg(call.input, "path");
    std::string output = services_.execute_tool(root_, call, cancel_);
    std::string contents;
    // The file is read back from disk instead of taken from the arguments, so the event shows what
    // is really there. The contents stay empty when the path does not resolve, the read fails or
    // the bytes are not valid UTF-8.
    if (Result<std::filesystem::path> resolved = services_.resolve_project_path(root_, path); resolved.ok()) {
      // Read back where the write went: beneath the root, bounded.
      constexpr std::uint64_t kShownLimit = 16u << 20;
      std::string read;
      if (platform::read_file_beneath(root_, resolved.value().lexically_relative(root_), read, kShownLimit) == 0 &&
          utf8::is_valid(read)) {
        contents = std::move(read);
      }
    }
    written_.insert(path);
    emit(protocol::event::FileWritten{path, std::move(contents)});
    return output;
  }

  const RunServices& services_;
  const protocol::ToolRegistry& registry_;
  const std::uint64_t depth_;
  const config::ProviderSettings& provider_;
  const std::string& model_;
  const std::string& request_;
  const std::filesystem::path& root_;
  const std::uint64_t max_steps_;
  const config::Policy& policy_;
  const std::atomic<bool>& cancel_;
  const protocol::AgentMode mode_;
  const protocol::AgentEventSink& on_event_;
  const protocol::ToolApproval& approve_;

  std::vector<protocol::AgentMessage> history_;
  // Must change together with history_, because it alone decides when compaction starts; new
  // messages should therefore go through append().
  std::uint64_t history_size_ = 0;
  std::optional<std::size_t> request_index_;
  std::string system_prompt_;
  std::vector<protocol::ToolDefinition> tools_;
  std::vector<std::string> tool_names_;
  std::uint64_t budget_ = 0;
  std::uint64_t target_ = 0;

  std::uint64_t steps_ = 0;
  protocol::TokenUsage totals_;
  protocol::Plan plan_;
  std::set<std::string> written_;
  bool work_ = false;
  bool review_done_;
  std::size_t nudges_ = 0;
  std::size_t plan_nudges_ = 0;
  std::size_t carry_ons_ = 0;
  std::size_t cut_streak_ = 0;
  std::size_t repeat_count_ = 0;
  std::size_t planning_streak_ = 0;
  std::optional<std::uint64_t> previous_fingerprint_;
  std::optional<ProgressFingerprint> carry_on_progress_;
};

}  // namespace

std::string step_cap_text(std::uint64_t max_steps) {
  return "⏸ I've paused after " + std::to_string(max_steps) +
         " steps — this is a big task and I haven't fully finished. Everything written so far is on disk and "
         "verified as far as I got. Click **Continue** to keep going from exactly here, or start a New chat.";
}

std::string echo_tail(std::string_view output) {
  if (output.size() <= kEchoBytes) return std::string(output);
  // Output of 1,500 bytes is cut at byte 300. If that byte is the second of a two-byte character,
  // the start moves to 301 and 1,199 bytes are kept.
  const std::size_t start = utf8::ceil_boundary(output, output.size() - kEchoBytes);
  return "…\n" + std::string(output.substr(start));
}

std::string first_output_line(std::string_view output) {
  // Without a newline, find returns npos and the whole output is taken as the line. For
  // "ok\r\nmore" the result is "ok".
  std::string_view line = output.substr(0, output.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(utf8::take_chars(line, 140));
}

std::string not_offered_reason(std::string_view name) {
  return "`" + std::string(name) + "` is not one of the tools of this run; use only the tools you were given";
}

protocol::RunOutcome run_agent_with(const RunServices& services, RunRequest request, const std::atomic<bool>& cancel,
                                    const protocol::AgentEventSink& on_event, const protocol::ToolApproval& approve) {
  // The run refers to fields of the request, which lives in this function until the run returns.
  // Only the images and the history are moved out on the next line, and the run holds no
  // references to those two.
  Run run(services, request.depth, request.provider, request.model, request.text, request.project_root,
          request.max_steps, request.review_before_finish, request.policy, cancel, request.mode, on_event, approve);
  return run.run(std::move(request.images), std::move(request.history));
}

}  // namespace orvek::agent
