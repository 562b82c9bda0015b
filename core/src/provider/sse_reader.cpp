/*
 * Cuts a streamed reply into lines and feeds the events in them to the shared accumulator. feed
 * may get chunks split anywhere and finish must follow the last one; both hand complete lines to
 * handle_line, which sends parsed events to handle_event. Once failure_ is set, further input is
 * ignored.
 */
#include "provider/sse_reader.hpp"

#include <cstring>

#include "base/utf8.hpp"
#include "provider/stream_event.hpp"

namespace orvek::provider {

namespace {

using utf8::is_blank;

}  // namespace

void SseReader::feed(std::string_view chunk) {
  while (!chunk.empty() && !failure_) {
    const void* hit = std::memchr(chunk.data(), '\n', chunk.size());
    if (!hit) {
      // Without a newline the bytes wait in pending_: "da" followed by "ta: x\n" is handled as one
      // line.
      pending_.append(chunk);
      return;
    }
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(hit) - chunk.data());
    if (pending_.empty()) {
      handle_line(chunk.substr(0, end));
    } else {
      pending_.append(chunk.substr(0, end));
      std::string line = std::move(pending_);
      pending_.clear();
      handle_line(line);
    }
    chunk.remove_prefix(end + 1);
  }
}

void SseReader::finish() {
  if (pending_.empty() || failure_) return;
  std::string line = std::move(pending_);
  pending_.clear();
  handle_line(line);
}

void SseReader::handle_line(std::string_view line) {
  if (failure_) return;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  saw_line_ = true;
  if (!utf8::is_valid(line)) {
    failure_ = "stream data did not contain valid UTF-8";
    return;
  }
  const std::string_view rest = utf8::trim_start(line);
  if (!rest.starts_with("data:")) {
    // The size is tested before appending, so the line that crosses the limit is kept whole.
    if (non_event_.size() <= kNonEventLimit && !is_blank(line)) {
      non_event_.append(line);
      non_event_.push_back('\n');
    }
    return;
  }
  saw_data_ = true;
  const std::string_view payload = utf8::trim(rest.substr(5));
  if (payload.empty() || payload == "[DONE]") return;
  StreamEvent fields;
  // The quick scanner handles the usual events; the full parser runs only when it gives up.
  if (scan_stream_event(payload, fields)) {
    handle_event(fields);
    return;
  }
  // Unusual or malformed: the full parser decides (and drops what is not JSON).
  const JsonValue event = JsonValue::parse(payload.begin(), payload.end(), nullptr, false);
  if (event.is_discarded()) return;
  StreamEvent parsed;
  stream_event_from_json(event, parsed);
  handle_event(parsed);
}

void SseReader::handle_event(const StreamEvent& event) {
  // An error event skips usage and the accumulator, but reading goes on.
  if (event.error_message) {
    error_event_ = std::string(*event.error_message);
    return;
  }
  usage_from_stream_event(kind_, event, acc_.usage);
  apply_stream_event(acc_, kind_, event, observer_);
}

}  // namespace orvek::provider
