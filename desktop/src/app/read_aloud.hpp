#pragma once
// Reading a reply aloud through the core's speech playback: the reply's
// speakable text, whether a voice can speak it, and a thread per reading
// that knocks on the window when playback has started or failed.
#include <atomic>
#include <functional>
#include <thread>

#include "app/conversation/composer_actions.hpp"

namespace orvek::desktop {

// Whether the program's playback (a reply being read) is running, and
// stopping it.
bool read_aloud_playing();
void stop_read_aloud();

// Owns the thread of the reading it started last: a new reading, or the
// reader's end, stops the synthesis still under way (its engine process is
// killed, so the wait is short) and joins the thread. A clip already
// playing goes on; stop_read_aloud ends it.
class SpeechReader : public conversation::ReadAloud {
 public:
  explicit SpeechReader(std::function<void()> wake) : wake_(std::move(wake)) {}
  ~SpeechReader() override;
  SpeechReader(const SpeechReader&) = delete;
  SpeechReader& operator=(const SpeechReader&) = delete;
  std::string speech_text(std::string_view markdown) override;
  bool voice_available() override;
  void start(std::string text) override;

 private:
  void stop_reading();

  std::function<void()> wake_;
  std::atomic<bool> stop_{false};
  std::thread reading_;
};

}  // namespace orvek::desktop
