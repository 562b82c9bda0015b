#pragma once
// Reading aloud: markdown to plain speakable text, the cached read-aloud clip,
// and the audio player: one process-wide slot holds the player started last,
// so a new read-aloud stops the one before it and "stop" ends it.
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "speech/voices.hpp"

namespace orvek::speech {

struct PlayerCandidate {
  std::string program;
  std::vector<std::string> args;  // the clip follows them
};

// ORVEK_VOICE_PLAYER alone when it is set and not blank (split at white
// space, no quoting); else paplay, aplay, pw-play, then ffplay.
std::vector<PlayerCandidate> player_candidates();

// <temp>/orvek-speech/<hash of text, voice id and model>.wav; creates nothing.
std::filesystem::path speech_temp_path(const Voice& voice, std::string_view text);

// Makes the read-aloud clip for a voice and text: the engine writes a
// randomly named file in the private "orvek-speech" folder (ours, 0700),
// which becomes the clip only when the engine succeeded.
// Raising `cancel` stops the engine and leaves no clip.
Status make_speech_clip(const Voice& voice, std::string_view text, const std::filesystem::path& clip,
                        const std::atomic<bool>* cancel = nullptr);

// Stops the current player, then starts the first candidate that is still
// running (or ended well) 150 ms after its start. Does not wait for the clip.
Status start_playback(const std::filesystem::path& clip);
// True when a running player was stopped (its whole process group).
bool stop_playback();
// True while the player in the slot still runs; never waits.
bool playback_running();

// Picks the default voice, makes (or reuses) the clip and plays it; the clip's
// path. Once `cancel` is raised nothing more is made or played.
Result<std::filesystem::path> speak_text(std::string_view text, const std::atomic<bool>* cancel = nullptr);

std::string speech_text_from_markdown(std::string_view markdown);

}  // namespace orvek::speech
