#pragma once
// The local speech engines: a voice's text becomes a wav file by running its
// engine as a child process (piper from the voice folder, reading the text on
// its standard input, or a Coqui TTS command taking it on its command line).
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "speech/voices.hpp"

namespace orvek::speech {

enum class EngineKind { Piper, Coqui, Other };

EngineKind engine_kind(const Voice& voice);
std::vector<std::string> piper_args(std::string_view model, const std::filesystem::path& output);

// How long one engine run may take before it is stopped.
inline constexpr int kEngineLimitSeconds = 600;

// Speaks the trimmed text into `output`. Blocks until the engine is done;
// raising `cancel` stops the engine and everything it started.
Status piper_synthesize(const Voice& voice, std::string_view text, const std::filesystem::path& output,
                        const std::atomic<bool>* cancel = nullptr);

}  // namespace orvek::speech
