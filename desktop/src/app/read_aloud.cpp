#include "app/read_aloud.hpp"

#include <thread>

#include "speech/playback.hpp"
#include "speech/voices.hpp"

namespace orvek::desktop {

bool read_aloud_playing() { return speech::playback_running(); }

void stop_read_aloud() { (void)speech::stop_playback(); }

std::string SpeechReader::speech_text(std::string_view markdown) { return speech::speech_text_from_markdown(markdown); }

bool SpeechReader::voice_available() { return speech::default_voice(speech::load_voice_registry()).has_value(); }

void SpeechReader::start(std::string text) {
  // Synthesis can take seconds; the window never waits for it. A failure
  // is not shown: the status keeps saying the reply is being read.
  std::thread([text = std::move(text), wake = wake_] {
    (void)speech::speak_text(text);
    if (wake) wake();
  }).detach();
}

}  // namespace orvek::desktop
