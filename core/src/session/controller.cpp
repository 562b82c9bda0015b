/*
 * Takes a user's request from the settings to a finished model run. The calls go in order: admit
 * picks the provider and may refuse, prepare builds the run from that admission, and run drives
 * the agent while counting cost and passing events on. reply is the shorter path, one streamed
 * answer straight after admit, without tools or approval. The controller changes none of its own
 * members in these calls; what belongs to one run lives in PreparedRun, RunEnd and the caller's
 * cancel flag.
 */
#include "session/controller.hpp"

#include "agent/checkpoints.hpp"
#include "base/utf8.hpp"
#include "config/policy.hpp"
#include "config/provider_keys.hpp"
#include "provider/endpoint.hpp"
#include "provider/one_shot.hpp"
#include "provider/usage_log.hpp"
#include "session/attachments.hpp"
#include "session/conversations.hpp"

namespace orvek::session {

namespace {

// What one model turn cost, logged when the request keeps a usage log.
double count_turn(const std::optional<std::filesystem::path>& usage_log, const std::string& provider,
                  const std::string& model, const protocol::TokenUsage& usage) {
  // Both ways return the same price; the second also writes the log line.
  if (!usage_log) return provider::request_cost(model, usage);
  return provider::record_request_usage(usage_log->string(), provider, model, usage);
}

}  // namespace

SessionController::SessionController(FrontEnd front_end)
    : SessionController(front_end, agent::default_run_services()) {}

SessionController::SessionController(FrontEnd front_end, agent::RunServices services)
    : front_end_(front_end), services_(std::move(services)) {}

Admission SessionController::admit(const config::Settings& settings, Spend spent) const {
  const config::ProviderSettings* entry = config::active_provider_settings(settings);
  if (entry == nullptr) return Refusal{.kind = Refusal::Kind::NoProvider};
  // The resolved key goes into a copy, so the settings keep the entry as configured.
  config::ProviderSettings provider = *entry;
  provider.api_key = config::resolve_api_key(*entry);
  // A key of nothing but white space counts as missing. A local endpoint is let through without
  // one.
  if (!provider::is_local_endpoint(entry->base_url) && utf8::trim(provider.api_key).empty())
    return Refusal{.kind = Refusal::Kind::NoKey, .sign_in_problem = config::managed_sign_in_problem(*entry).value_or("")};
  if (front_end_.budget_caps) {
    // Checked last, so a missing provider or key is reported ahead of a reached cap.
    if (auto cap = cap_reached(settings.budget, spent)) return Refusal{.kind = Refusal::Kind::OverBudget, .cap = *cap};
  }
  return Admitted{settings.active_provider.value_or(""), std::move(provider)};
}

PreparedRun SessionController::prepare(const config::Settings& settings, const Admitted& admitted, SendRequest send,
                                       std::atomic<bool>& cancel) const {
  const bool chat = send.mode == protocol::AgentMode::Chat;
  PreparedRun run;
  // Just the address is kept, so the caller's flag must outlive the run.
  run.cancel = &cancel;
  run.ask_permission = settings.ask_permission;
  if (front_end_.budget_caps) run.caps = settings.budget;
  // What was spent before this run; run adds its own cost on top when it checks the caps.
  run.spent = send.spent;
  run.provider = admitted.name;
  run.usage_log = std::move(send.usage_log);
  // Files are read here, before the run starts, so this call can block on them.
  ReadAttachments read = read_attachments(send.attachments);
  run.attachment_errors = std::move(read.errors);
  std::string text = compose_request(read.documents, send.text);
  if (chat) {
    // Chat only reads: the settings' and the folder's policies do not apply.
    run.request.max_steps = agent::kChatMaxSteps;
    run.request.review_before_finish = false;
    run.request.policy.denied_tools.clear();
    // Chat drops the configured policy but keeps the default denied patterns.
    run.request.policy.denied_patterns = config::default_denied_patterns();
  } else {
    run.request.max_steps = agent::kAgentMaxSteps;
    run.request.review_before_finish = true;
    run.request.policy = config::effective_policy(send.folder, settings.policy);
    // Without a folder there is nowhere to save, so save_as stays empty and run installs no saving
    // step.
    if (!send.folder.empty()) run.save_as = send.mode;
    if (front_end_.checkpoint_before_run && !send.folder.empty()) {
      // This has to happen before the agent can touch the folder. A failure is noted and does not
      // stop the run; a result of false leaves both checkpointed and checkpoint_failure unset.
      auto committed = agent::checkpoint_project(send.folder, agent::checkpoint_label(text));
      run.checkpointed = committed && committed.value();
      if (!committed) run.checkpoint_failure = committed.error();
    }
  }
  run.request.provider = admitted.provider;
  run.request.model = admitted.provider.model;
  // Moved last because the checkpoint label above is made from the same text; the folder below is
  // moved late for a like reason.
  run.request.text = std::move(text);
  run.request.project_root = std::move(send.folder);
  run.request.mode = send.mode;
  run.request.images = std::move(read.images);
  run.request.history = std::move(send.history);
  return run;
}

RunEnd SessionController::run(PreparedRun prepared, const RunPorts& ports) const {
  // Stands in when the caller gave no flag, so that a reached cap still has something to set.
  std::atomic<bool> unstoppable{false};
  std::atomic<bool>& cancel = prepared.cancel != nullptr ? *prepared.cancel : unstoppable;
  // Created anew for each run, so an "all this run" answer ends with it.
  RunApproval approval(prepared.request.project_root, prepared.ask_permission, ports.questions);
  RunEnd end;
  end.provider = prepared.provider;
  end.model = prepared.request.model;
  // Refers to end.model because prepared.request is moved away when the agent starts, while the
  // event handler still needs the name.
  const std::string& model = end.model;
  const auto emit = [&ports](const RunEvent& event) {
    if (ports.events) ports.events(event);
  };
  const protocol::AgentEventSink on_event = [&](const protocol::AgentEvent& event) {
    const auto* usage = std::get_if<protocol::event::Usage>(&event);
    if (usage == nullptr) {
      emit(event);
      return;
    }
    end.tokens.input += usage->usage.input;
    end.tokens.output += usage->usage.output;
    end.tokens.cache_read += usage->usage.cache_read;
    end.tokens.cache_write += usage->usage.cache_write;
    const double dollars = count_turn(prepared.usage_log, prepared.provider, model, usage->usage);
    end.cost += dollars;
    // The agent's usage event is replaced by one that also carries the model and the price just
    // worked out.
    emit(protocol::AgentEvent{protocol::event::Usage{usage->usage, protocol::TurnCost{model, dollars}}});
    // The turn that crossed a cap has been shown; the run goes no further.
    if (prepared.caps && !end.over_budget) {
      // The run's cost counts towards both totals. With 4.80 already spent in the conversation and
      // a cap of 5, a turn of 0.15 gives 4.95 and the run goes on; a further 0.10 gives 5.05 and
      // stops it.
      const Spend now{prepared.spent.conversation + end.cost, prepared.spent.today + end.cost};
      if (auto cap = cap_reached(*prepared.caps, now)) {
        // Set once, which keeps a later usage event from reporting the cap again.
        end.over_budget = cap;
        // This is the caller's own flag when one was given, so the caller sees it set as if the
        // run had been stopped.
        cancel.store(true);
        emit(event::OverBudget{*cap});
      }
    }
  };
  // A copy, so the saving step added below stays with this run and does not pile up in the
  // controller.
  agent::RunServices services = services_;
  if (prepared.save_as) {
    // Saved as the conversation grows, so a killed program loses at most the
    // turn in flight; a run that was stopped or let go of (a new chat)
    // leaves the saving to the front end that has its conversation.
    services.after_turn = [folder = prepared.request.project_root, mode = *prepared.save_as,
                           &cancel](const std::vector<protocol::AgentMessage>& grown) {
      // A reached cap sets the same flag, so it ends the saving here too. A failed save is ignored
      // and the run continues.
      if (!cancel.load()) (void)save_conversation(folder, mode, grown);
    };
  }
  end.outcome = agent::run_agent_with(services, std::move(prepared.request), cancel, on_event,
                                      [&approval](const protocol::ToolCall& call) { return approval.approve(call); });
  return end;
}

RunEnd SessionController::reply(const Admitted& admitted, ReplyRequest request,
                                const std::function<void(std::string_view piece)>& on_piece) const {
  RunEnd end;
  // Filled in before the request, so a failed end also names its provider and model.
  end.provider = admitted.name;
  end.model = admitted.provider.model;
  const provider::ChatRequest chat{.model = end.model,
                                   .messages = std::move(request.history),
                                   .system = std::move(request.system),
                                   .max_tokens = request.max_tokens};
  const provider::ProviderChoice choice{.base_url = admitted.provider.base_url,
                                        .api_key = admitted.provider.api_key,
                                        .kind = admitted.provider.kind,
                                        .model = end.model};
  provider::CompletionOptions options;
  options.on_piece = [&on_piece](const provider::StreamDelta& piece) {
    // Pieces of other kinds and empty ones are held back; the callback may be unset.
    if (on_piece && piece.kind == provider::StreamDelta::Kind::Text && !piece.text.empty()) on_piece(piece.text);
  };
  provider::TurnResult result = provider::stream_completion(choice, chat, options);
  // A failed request returns before count_turn, so its tokens and cost stay 0 and nothing is
  // logged.
  if (!result.ok()) {
    end.outcome.status = protocol::RunStatus::Failed;
    end.outcome.text = result.error().text;
    return end;
  }
  end.outcome.status = protocol::RunStatus::Completed;
  end.outcome.text = result.reply().text;
  end.tokens = result.reply().usage;
  end.cost = count_turn(request.usage_log, end.provider, end.model, end.tokens);
  return end;
}

}  // namespace orvek::session
