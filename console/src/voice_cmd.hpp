#pragma once
// The offline voices in the session: /voice (list, preview, use, remove, stop,
// add, coqui), /say and /read. Everything is reported by printed lines.
#include <string_view>

namespace orvek::console {

class Terminal;

// Texts longer than this many characters are cut before they are spoken.
inline constexpr std::size_t kSpeechLimit = 3000;

void voice_command(Terminal& term, std::string_view arg);
// Speaks with the chosen voice and returns once the player has started.
void speak_command(Terminal& term, std::string_view text);
// "/say <text>" and "/read" (the last answer, as speakable text).
void say_slash(Terminal& term, std::string_view text);
void read_slash(Terminal& term, std::string_view last_answer);

}  // namespace orvek::console
