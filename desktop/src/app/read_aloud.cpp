#include "app/read_aloud.hpp"

#include <thread>

#include "speech/playback.hpp"
#include "speech/voices.hpp"

namespace orvek::desktop {

bool read_aloud_playing() { return speech::playback_running(); }

void stop_read_aloud() { (void)speech::stop_playback(); }

std::string SpeechReader::speech_text(std::string_view markdown) { return speech::speech_text_from_markdown(markdown); }

bool SpeechReader::voice_available() { return speech::default_voice(speech::load_voice_registry()).has_value(); }

SpeechReader::~SpeechReader() { stop_reading(); }

void SpeechReader::stop_reading() {
  if (!reading_.joinable()) return;
  stop_ = true;
  reading_.join();
  stop_ = false;
}

void SpeechReader::start(std::string text) {
  stop_reading();
  // Synthesis can take seconds; the window never waits for it. A failure
  // is not shown: the status keeps saying the reply is being read. A
  // reading stopped on the way has nothing to tell the window.
  reading_ = std::thread([this, text = std::move(text)] {
    (void)speech::speak_text(text, &stop_);
    if (wake_ && !stop_) wake_();
  });
}

}  // namespace orvek::desktop
