#pragma once
// What the composer and the transcript do with the clicks they collected in
// a frame, carried out after drawing: notice retry and dismiss, removing an
// attachment, edit, send again and read aloud; and the values the settings
// line and the context line are computed from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversation_state.hpp"

namespace orvek::desktop::conversation {

inline constexpr std::string_view kNoReaderStatus = "Reading aloud is not available on this system yet.";

void dismiss_notice(ConversationState& state);
// The last request back into the composer and sent again.
void retry_last_request(ConversationState& state, ConversationHost& host);
// Out of range does nothing.
void remove_attachment(ConversationState& state, std::size_t index);

// The compact line's model: the active entry's display name, or "no model".
std::string compact_model_text(const config::Settings& settings);
// The provider picker's closed text: the active name, or "(none)".
std::string provider_picker_text(const config::Settings& settings);

// The context line's token estimate: the model conversation's size when
// there is one, else the transcript's bytes, a quarter of it.
std::uint64_t context_tokens(const std::vector<protocol::AgentMessage>& conversation,
                             const std::vector<protocol::ChatMessage>& transcript);
// The same for the state's conversation, its messages' size measured once
// (`messages_size`).
std::uint64_t context_tokens(const ConversationState& state);
// Notes the size of the state's messages as measured elsewhere (off the
// window's thread): `bytes` as agent::estimate_history_size gives it.
void note_messages_size(const ConversationState& state, std::uint64_t bytes);

// Reading a reply aloud goes through the speech service when the program has one.
class ReadAloud {
 public:
  virtual ~ReadAloud() = default;
  // The reply's markdown as text to speak (code left out).
  virtual std::string speech_text(std::string_view markdown) = 0;
  virtual bool voice_available() = 0;
  // Starts synthesis and playback on a thread of its own.
  virtual void start(std::string text) = 0;
};

// The transcript's per-frame request slots; when a kind is asked twice in a
// frame the entry drawn last wins.
struct TranscriptRequests {
  std::optional<std::string> read_aloud{};
  std::optional<std::string> edit{};
  std::optional<std::string> send_again{};
};

// "✎ Put it back in the box to edit": the request into the composer. A draft
// the user typed and has not sent is kept, the request put back below it,
// so nothing typed is lost.
void put_back_in_composer(ConversationState& state, std::string text);

// Read aloud, then edit, then send again (dropped while a request runs).
void carry_out_transcript_requests(ConversationState& state, ConversationHost& host, TranscriptRequests requests,
                                   ReadAloud* reader);

// The file "Open in editor" opens for a created-files entry: joined to the
// folder the run wrote in (an absolute path stands for itself).
std::filesystem::path created_file_path(const ConversationHost& host, const CreatedFile& entry);

}  // namespace orvek::desktop::conversation
