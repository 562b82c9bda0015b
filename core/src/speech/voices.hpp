#pragma once
// The installed offline voices: the voice folder, voices.json (the registry),
// the lookups, the rule that picks the voice to speak with, and the changes
// the console's voice setup makes (choose, remove, register a Coqui model).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::speech {

struct Voice {
  std::string id;
  std::string engine;  // "piper" or "coqui" (trimmed, any case)
  std::string label;
  std::string language;
  std::string locale;
  std::string model;  // piper: the model file's path; coqui: the model name
  std::string licence;
  std::string added;  // "YYYY-MM-DD HH:MM:SS" UTC, or empty
  std::optional<std::string> command;  // coqui: the program ("tts" when none)
  std::optional<std::string> speaker;  // coqui: a voice sample's path
  bool operator==(const Voice&) const = default;
};

struct Registry {
  std::vector<Voice> voices;
  std::optional<std::string> default_id;
  bool operator==(const Registry&) const = default;
};

// ORVEK_VOICE_HOME when set (unchanged, even empty), else <config>/orvek-ziru/voice.
std::filesystem::path voice_home();
// <voice home>/engine/piper; need not exist.
std::filesystem::path piper_exe_path();
std::filesystem::path voices_json_path();

// The registry of voices.json; anything wrong with the file reads as empty.
Registry load_voice_registry();
std::optional<Registry> parse_registry(std::string_view text);
std::string registry_json(const Registry& registry);

// Case-insensitive match of the trimmed id; the first in file order wins.
std::optional<Voice> find_voice(const Registry& registry, std::string_view id);
// The default when it is installed; else the only voice when no default is set.
std::optional<Voice> default_voice(const Registry& registry);

// Writes voices.json whole and atomically; a file there that does not read
// as a registry is moved aside first (and the user told by the session).
Status save_voice_registry(const Registry& registry);
// Replaces every entry of the same id (byte for byte) and appends the voice.
void upsert_voice(Registry& registry, Voice voice);
// Stamps the voice as added now, stores it in voices.json (the default when
// none is set yet) and hands it back.
Result<Voice> add_voice_to_registry(Voice voice);
// Removes every entry whose id matches case-insensitively; clears a matching default.
bool remove_voice_entry(Registry& registry, std::string_view id);

Result<Voice> use_voice(std::string_view name);
// Deletes a piper voice's model files, drops the entry, saves; the label.
Result<std::string> remove_voice(std::string_view name);

std::optional<std::string> coqui_licence_note(std::string_view model);
// Records a Coqui model spoken by `tts` (found on the PATH).
Result<Voice> register_coqui_voice(std::string_view model, std::optional<std::string_view> sample);

}  // namespace orvek::speech
