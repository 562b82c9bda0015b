#pragma once
// The live previews of a reply while it streams in: the tail of the text so
// far, and the contents of a file that a write_file / edit_file call is still
// sending. They are for display only and throttled so a fast model does not
// flood the front end.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "provider/stream.hpp"

namespace orvek::agent {

inline constexpr std::size_t kStreamingStepBytes = 48;
inline constexpr std::size_t kFilePreviewStepBytes = 24;
inline constexpr std::size_t kPreviewTailChars = 140;
// Tool-call arguments up to this size are looked into at every piece.
inline constexpr std::size_t kFilePreviewSmallBytes = 4096;

struct PartialString {
  std::string value;    // unescaped, as far as it has arrived
  bool closed = false;  // the closing quote has arrived
  bool operator==(const PartialString&) const = default;
};

// Where reading a string value that is still arriving stopped.
struct PartialStringCursor {
  bool started = false;  // the key, its colon and the opening quote were found
  std::size_t pos = 0;   // the next byte of the text to read
  PartialString value;
};

// The arguments' first and last bytes are remembered to tell a call's
// growing text from another call's.
inline constexpr std::size_t kCallMarkBytes = 64;

// The reply text kept for its preview: past twice this many bytes the text
// is cut to its last ones, as long as they hold more characters than the
// preview shows (a long run of blanks keeps more).
inline constexpr std::size_t kPreviewTextKeepBytes = 64 * 1024;

// One per model turn, created empty.
struct PreviewState {
  std::string text;              // the end of the reply and thinking text so far
  std::size_t text_seen = 0;     // bytes of reply and thinking text so far
  std::size_t streamed_len = 0;  // `text_seen` at the last streaming preview
  std::size_t text_cut_at = 0;   // `text_seen` at which to try cutting `text` next
  std::map<std::string, std::size_t, std::less<>> previewed_lengths;  // path -> contents size last previewed
  std::size_t arguments_read = 0;  // size of the tool-call arguments last looked into
  std::string call_name;           // the call those arguments belong to
  std::string call_head;           // its first bytes
  std::string call_end;            // its last bytes when last looked into
  std::optional<std::string> call_path;  // its path, once its closing quote came
  // Its file contents: those decoded since the last preview in
  // `contents.value`, and how many bytes before them were previewed already.
  PartialStringCursor contents;
  std::size_t contents_sent = 0;
};

// Where the previews go; the run turns them into its Streaming and
// FilePreview events. Either may be empty.
struct PreviewEvents {
  std::function<void(const std::string& tail)> streaming;
  // Only what is new is handed over: `contents` goes on from byte `offset`
  // of the text previewed for `path` (0: it is all of it so far), so a long
  // file costs its size however often it is previewed.
  std::function<void(const std::string& path, std::string_view contents, std::size_t offset)> file_preview;
};

// Takes one streamed piece; may report one preview.
void stream_preview_sink(PreviewState& state, const PreviewEvents& events, const provider::StreamDelta& delta);

// The observer handed to the streamed model turn; `state` and `events` must
// outlive it.
provider::StreamObserver stream_preview_observer(PreviewState& state, const PreviewEvents& events);

// The text collapsed to single blanks; past 140 characters, "…" and the last
// ones, starting at a word.
std::string preview_tail(std::string_view text);

// The string value of `key` in a JSON object text that may be cut anywhere:
// the first quoted occurrence of the key, then ":" and an opening quote.
// None when the key, the colon or the quote is missing.
std::optional<PartialString> partial_json_string(std::string_view arguments, std::string_view key);

// The same, resumed: reads only what arrived since the cursor's last call on
// the same growing text. False while the key, colon or quote is missing.
bool read_partial_string(PartialStringCursor& cursor, std::string_view arguments, std::string_view key);

}  // namespace orvek::agent
