/*
 * Changes the conversation state for the composer and the transcript, and starts requests. A
 * request is sent by filling `composer_text` and then calling send_message, which is handed only
 * the state and the host, so the text has to be in place first. The token estimate rests on
 * `messages_size`, a stored measurement that context_tokens renews when it no longer matches the
 * messages and that note_messages_size can set from outside. Outcomes of reading aloud are
 * reported through the host's status.
 */
#include "composer_actions.hpp"

#include "agent/compaction.hpp"
#include "base/utf8.hpp"
#include "composer_texts.hpp"
#include "config/model_catalog.hpp"
#include "config/provider_keys.hpp"
#include "send_step.hpp"
#include "transcript_texts.hpp"

namespace orvek::desktop::conversation {

void dismiss_notice(ConversationState& state) { state.chat_notice.clear(); }

void retry_last_request(ConversationState& state, ConversationHost& host) {
  // Overwrites whatever is in the box, unlike put_back_in_composer, which keeps a draft.
  state.composer_text = state.last_request;
  state.chat_notice.clear();
  send_message(state, host);
}

void remove_attachment(ConversationState& state, std::size_t index) {
  // Later attachments move down by one, so an index taken before this call may name another file
  // afterwards.
  if (index < state.attachments.size()) state.attachments.erase(state.attachments.begin() + static_cast<long>(index));
}

std::string compact_model_text(const config::Settings& settings) {
  const config::ProviderSettings* entry = config::active_provider_settings(settings);
  return entry == nullptr ? std::string(kNoModel) : config::model_display_name(entry->model);
}

std::string provider_picker_text(const config::Settings& settings) {
  return settings.active_provider ? *settings.active_provider : std::string(kNoActiveProviderName);
}

std::uint64_t context_tokens(const std::vector<protocol::AgentMessage>& conversation,
                             const std::vector<protocol::ChatMessage>& transcript) {
  std::uint64_t size = 0;
  if (!conversation.empty()) {
    size = agent::estimate_history_size(conversation);
  } else {
    for (const protocol::ChatMessage& m : transcript) size += m.content.size();
  }
  // Whole-number division: 4,003 bytes give 1,000 tokens, 3 bytes give 0.
  return size / 4;
}

std::uint64_t context_tokens(const ConversationState& state) {
  // Without messages the estimate comes from the transcript, which `messages_size` does not
  // measure, so the stored size is neither used nor set.
  if (state.messages.empty()) return context_tokens(state.messages, state.transcript);
  const auto& known = state.messages_size;
  // A message added or removed changes the count, a vector put in its place usually the address.
  // An edit that keeps both goes unnoticed, so it needs a reset or note_messages_size.
  if (!known || known->count != state.messages.size() || known->data != state.messages.data()) {
    note_messages_size(state, agent::estimate_history_size(state.messages));
  }
  return state.messages_size->bytes / 4;
}

void note_messages_size(const ConversationState& state, std::uint64_t bytes) {
  state.messages_size = ConversationState::MessagesSize{state.messages.size(), state.messages.data(), bytes};
}

void put_back_in_composer(ConversationState& state, std::string text) {
  // An unsent draft stays where it was, the request below it.
  if (!utf8::is_blank(state.composer_text) && state.composer_text != text) {
    // The draft's trailing spaces and line feeds go, so exactly one blank line separates the two:
    // "abc \n" and "xyz" become "abc\n\nxyz".
    std::string draft = std::move(state.composer_text);
    while (!draft.empty() && (draft.back() == '\n' || draft.back() == ' ')) draft.pop_back();
    text = draft + "\n\n" + text;
  }
  state.composer_text = std::move(text);
}

void carry_out_transcript_requests(ConversationState& state, ConversationHost& host, TranscriptRequests requests,
                                   ReadAloud* reader) {
  if (requests.read_aloud) {
    if (reader == nullptr) {
      host.set_status(std::string(kNoReaderStatus));
    } else {
      // The text is checked before the voice, so a reply with nothing to speak is reported as such
      // even where no voice is available.
      std::string spoken = reader->speech_text(*requests.read_aloud);
      if (utf8::is_blank(spoken)) {
        host.set_status(std::string(kAllCodeStatus));
      } else if (!reader->voice_available()) {
        host.set_status(std::string(kNoVoiceStatus));
      } else {
        reader->start(std::move(spoken));
        host.set_status(std::string(kReadingStatus));
      }
    }
  }
  if (requests.edit) put_back_in_composer(state, std::move(*requests.edit));
  // Runs after the edit and replaces the box's whole text, including what the edit has just put
  // there.
  if (requests.send_again && !state.busy) {
    state.composer_text = std::move(*requests.send_again);
    send_message(state, host);
  }
}

std::filesystem::path created_file_path(const ConversationHost& host, const CreatedFile& entry) {
  const std::filesystem::path path(entry.path);
  if (path.is_absolute()) return path;
  return run_folder(host) / path;
}

}  // namespace orvek::desktop::conversation
