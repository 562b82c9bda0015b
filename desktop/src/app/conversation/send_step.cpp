#include "send_step.hpp"

#include "agent/attachments.hpp"
#include "agent/checkpoints.hpp"
#include "base/join.hpp"
#include "base/utf8.hpp"
#include "composer_texts.hpp"
#include "config/provider_keys.hpp"
#include "provider/endpoint.hpp"
#include "run_controls.hpp"

namespace orvek::desktop::conversation {

namespace {

struct ReadAttachments {
  std::vector<agent::ImageAttachment> images;
  std::string documents;
  std::vector<std::string> errors;
};

ReadAttachments read_attachments(std::vector<std::filesystem::path> paths) {
  ReadAttachments out;
  for (const std::filesystem::path& path : paths) {
    switch (agent::attachment_kind(path)) {
      case agent::AttachmentKind::Image: {
        auto image = agent::read_image_attachment(path);
        if (image) {
          out.images.push_back(std::move(image).value());
        } else {
          out.errors.push_back(image.error());
        }
        break;
      }
      case agent::AttachmentKind::Document: {
        auto text = agent::read_document_attachment(path);
        if (text) {
          out.documents += text.value();
          out.documents += "\n\n";
        } else {
          out.errors.push_back(utf8::decode_lossy(path.string()) + ": " + text.error());
        }
        break;
      }
      default:
        break;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> attachment_file_names(const std::vector<std::filesystem::path>& attachments) {
  std::vector<std::string> names;
  for (const std::filesystem::path& path : attachments) {
    if (!path.has_filename()) continue;
    names.push_back(utf8::decode_lossy(path.filename().string()));
  }
  return names;
}

void send_message(ConversationState& state, ConversationHost& host) {
  const std::string text(utf8::trim(state.composer_text));
  if ((text.empty() && state.attachments.empty()) || state.busy) return;

  const config::Settings& settings = host.settings();
  const config::ProviderSettings* entry = config::active_provider_settings(settings);
  if (entry == nullptr) {
    state.chat_notice = std::string(kNoProviderNotice);
    return;
  }
  // A model server on this machine needs no key, as in the console.
  if (utf8::trim(config::resolve_api_key(*entry)).empty() && !provider::is_local_endpoint(entry->base_url)) {
    state.chat_notice = config::managed_sign_in_problem(*entry).value_or(std::string(kNoKeyNotice));
    return;
  }
  if (auto reason = budget_reason(settings.budget, host.conversation_cost(), host.spent_today())) {
    state.chat_notice = "⛔ Over budget — " + *reason + ".";
    return;
  }

  state.chat_notice.clear();
  state.last_request = text;
  state.composer_text.clear();
  const std::vector<std::string> names = attachment_file_names(state.attachments);
  ReadAttachments read = read_attachments(std::exchange(state.attachments, {}));
  if (!read.errors.empty()) state.chat_notice = join(read.errors, "  ·  ");

  std::string display = text;
  if (!names.empty()) display += "\n📎 " + join(names, ", ");
  state.transcript.push_back({"user", std::move(display)});
  state.busy = true;

  std::string request = text;
  if (!read.documents.empty()) request = read.documents + (text.empty() ? std::string(kDocumentOnlyRequest) : text);

  config::ProviderSettings provider = *entry;
  provider.api_key = config::resolve_api_key(*entry);

  if (!state.agent_mode) {
    std::vector<agent::ChatMessage> history = state.transcript;
    state.transcript.push_back({"assistant", ""});
    auto [sender, receiver] = make_channel<ChatStreamEvent>();
    host.start_plain_chat(PlainChatJob{.sender = std::move(sender),
                                       .root = project_folder(host),
                                       .request = std::move(request),
                                       .model = provider.model,
                                       .history = std::move(history),
                                       .provider = provider,
                                       .with_context = state.chat_with_context});
    state.chat_rx.emplace(std::move(receiver));
    return;
  }

  const std::filesystem::path root = run_folder(host);
  const agent::AgentMode mode = host.screen_mode();
  config::Policy policy = config::effective_policy(root, settings.policy);
  if (!root.empty()) {
    auto committed = agent::checkpoint_project(root, agent::checkpoint_label(request));
    if (committed && committed.value()) state.transcript.push_back({"assistant", std::string(kCheckpointNote)});
  }
  host.drop_diff_cache();
  state.run_status = std::string(kPlanningStatus);
  state.run_paused = false;
  state.run_started = host.now();
  state.run_start_cost = host.conversation_cost();
  state.last_run_summary.reset();

  state.cancel_flag = std::make_shared<std::atomic<bool>>(false);
  auto [answer_tx, answer_rx] = make_channel<ApprovalAnswer>();
  state.approval_tx.emplace(std::move(answer_tx));
  auto [events, receiver] = make_channel<AgentUiMessage>();
  Sender<AgentUiMessage> requests = events;
  Sender<AgentUiMessage> final = events;
  host.start_agent_run(AgentRunJob{.events = std::move(events),
                                   .requests = std::move(requests),
                                   .final = std::move(final),
                                   .answers = std::move(answer_rx),
                                   .provider = provider,
                                   .model = provider.model,
                                   .request = std::move(request),
                                   .root = root,
                                   .policy = std::move(policy),
                                   .images = std::move(read.images),
                                   .history = state.conversation,
                                   .cancel = state.cancel_flag,
                                   .ask_permission = settings.ask_permission,
                                   .mode = mode});
  state.agent_rx.emplace(std::move(receiver));

  host.reload_file_tree();
  state.run_start_files.clear();
  for (const TreeFile& file : host.tree_files(project_folder(host))) {
    state.run_start_files.insert(file.full_path.lexically_normal());
  }
  state.run_start_files_ready = true;
  state.tree_refreshed_at = host.now();
}

}  // namespace orvek::desktop::conversation
