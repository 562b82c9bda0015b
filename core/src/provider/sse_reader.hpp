#pragma once
// Reading the server-sent events of a streamed reply as curl prints them:
// lines are cut as bytes arrive and every data line goes straight into the
// stream accumulator, so the observer sees the reply while it streams.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "provider/endpoint.hpp"
#include "provider/stream.hpp"

namespace orvek::provider {

class SseReader {
 public:
  // The non-event text stops growing once it holds more than this many bytes.
  static constexpr std::size_t kNonEventLimit = 4095;

  // Both are kept by reference: they must outlive the reader.
  SseReader(ProviderKind kind, StreamAccumulator& acc, const StreamObserver& observer)
      : kind_(kind), acc_(acc), observer_(observer) {}
  SseReader(ProviderKind, StreamAccumulator&, StreamObserver&&) = delete;

  // Handles every line completed by `chunk`; the rest waits for more bytes.
  void feed(std::string_view chunk);
  // Handles a last line that lacks its "\n".
  void finish();

  bool saw_line() const { return saw_line_; }
  bool saw_data() const { return saw_data_; }
  // Whether the stream's own end marker came: Anthropic's `message_stop`;
  // for the OpenAI format `data: [DONE]`, or a chunk with a `finish_reason`
  // (some local servers stop there and never send [DONE]). A stream that
  // ends without it was cut off.
  bool finished() const { return finished_; }
  // Counts data lines that carry the reply; keep-alive comments and pings
  // do not count, so a server that only keeps the line open makes no progress.
  std::uint64_t progress() const { return progress_; }
  // The message of the last event carrying "/error/message".
  const std::optional<std::string>& error_event() const { return error_event_; }
  // Lines that were not data lines (an error body, event names), each + "\n".
  const std::string& non_event_text() const { return non_event_; }
  // A line that was not UTF-8 stops the reading; this says so.
  const std::optional<std::string>& failure() const { return failure_; }

  // One complete line, without its "\n" (a "\r" before it is dropped here).
  void handle_line(std::string_view line);

 private:
  void handle_event(const StreamEvent& event);

  ProviderKind kind_;
  StreamAccumulator& acc_;
  const StreamObserver& observer_;
  std::string pending_;
  bool saw_line_ = false;
  bool saw_data_ = false;
  bool finished_ = false;
  std::uint64_t progress_ = 0;
  std::optional<std::string> error_event_;
  std::string non_event_;
  std::optional<std::string> failure_;
};

}  // namespace orvek::provider
