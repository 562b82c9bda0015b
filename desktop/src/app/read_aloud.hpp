#pragma once
// Reading a reply aloud through the core's speech playback: the reply's
// speakable text, whether a voice can speak it, and a thread per reading
// that knocks on the window when playback has started or failed.
#include <functional>

#include "app/conversation/composer_actions.hpp"

namespace orvek::desktop {

// Whether the program's playback (a reply being read) is running, and
// stopping it.
bool read_aloud_playing();
void stop_read_aloud();

class SpeechReader : public conversation::ReadAloud {
 public:
  explicit SpeechReader(std::function<void()> wake) : wake_(std::move(wake)) {}
  std::string speech_text(std::string_view markdown) override;
  bool voice_available() override;
  void start(std::string text) override;

 private:
  std::function<void()> wake_;
};

}  // namespace orvek::desktop
