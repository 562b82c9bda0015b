/*
 * Keeps the list of installed voices in a JSON file and carries out the changes made to it. A
 * change loads the whole registry, edits it in memory and writes the whole file back through
 * save_voice_registry, so nothing is kept between calls and the disk holds the only lasting copy.
 * Lookups work on a Registry passed in by the caller. Loading forgives a broken file by returning
 * an empty registry, and saving makes up for that by moving such a file aside before it writes.
 */
#include "speech/voices.hpp"

#include <cstdlib>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "config/paths.hpp"
#include "platform/program_search.hpp"

namespace orvek::speech {
namespace stdfs = std::filesystem;

namespace {

// The order must match the fields array in parse_registry, as the two are paired by index.
constexpr const char* kRequired[] = {"id", "engine", "label", "language", "locale", "model", "licence"};

// Text, or (when `nullable`) null for none; anything else spoils the file.
bool read_text(const Json& object, const char* key, bool nullable, std::optional<std::string>& out, bool& bad) {
  const auto it = object.find(key);
  if (it == object.end()) return false;
  if (it->is_string()) {
    out = it->get<std::string>();
  } else if (!(nullable && it->is_null())) {
    bad = true;
  }
  // True means only that the key is there: a wrong type also ends here, with bad set and out
  // untouched. The flag is not cleared by this function, so one flag can gather the outcome of
  // several reads.
  return true;
}

std::string lower_trimmed(std::string_view text) { return utf8::to_lower(utf8::trim(text)); }

}  // namespace

stdfs::path voice_home() {
  // A value that is not valid UTF-8 is passed over in favour of the configuration folder.
  if (const char* home = std::getenv("ORVEK_VOICE_HOME"); home && utf8::is_valid(home)) return stdfs::path(home);
  return config::app_config_dir() / "voice";
}

stdfs::path piper_exe_path() { return voice_home() / "engine" / "piper"; }
stdfs::path voices_json_path() { return voice_home() / "voices.json"; }

// Reads all or nothing: one entry with a missing or mistyped field rejects the whole text, so a
// caller does not get a shortened list that a later save would make permanent. A missing "voices"
// key is accepted and gives an empty list that still carries the default.
std::optional<Registry> parse_registry(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& doc = parsed.value();
  Registry registry;
  bool bad = false;
  read_text(doc, "default", true, registry.default_id, bad);
  if (bad) return std::nullopt;
  const auto voices = doc.find("voices");
  if (voices == doc.end()) return registry;
  if (!voices->is_array()) return std::nullopt;
  for (const auto& item : *voices) {
    if (!item.is_object()) return std::nullopt;
    Voice v;
    std::string* fields[] = {&v.id, &v.engine, &v.label, &v.language, &v.locale, &v.model, &v.licence};
    for (std::size_t i = 0; i < std::size(kRequired); ++i) {
      std::optional<std::string> value;
      // Both tests are needed before value is dereferenced: a missing key returns false, while a
      // number in place of text returns true with bad set and leaves value empty.
      if (!read_text(item, kRequired[i], false, value, bad) || bad) return std::nullopt;
      *fields[i] = std::move(*value);
    }
    std::optional<std::string> added;
    // A missing "added" becomes empty text, but a null one rejects the file. "command" and
    // "speaker" do accept null, which is what registry_json writes when they are unset.
    read_text(item, "added", false, added, bad);
    read_text(item, "command", true, v.command, bad);
    read_text(item, "speaker", true, v.speaker, bad);
    if (bad) return std::nullopt;
    v.added = added.value_or("");
    registry.voices.push_back(std::move(v));
  }
  return registry;
}

Registry load_voice_registry() {
  auto text = fs::read_file(voices_json_path());
  if (!text) return {};
  return parse_registry(text.value()).value_or(Registry{});
}

std::string registry_json(const Registry& registry) {
  auto optional_text = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json voices = Json::array();
  for (const auto& v : registry.voices) {
    Json o = Json::object();
    o["id"] = v.id;
    o["engine"] = v.engine;
    o["label"] = v.label;
    o["language"] = v.language;
    o["locale"] = v.locale;
    o["model"] = v.model;
    o["licence"] = v.licence;
    o["added"] = v.added;
    o["command"] = optional_text(v.command);
    o["speaker"] = optional_text(v.speaker);
    voices.push_back(std::move(o));
  }
  Json doc = Json::object();
  doc["voices"] = std::move(voices);
  doc["default"] = optional_text(registry.default_id);
  return json::pretty(doc);
}

std::optional<Voice> find_voice(const Registry& registry, std::string_view id) {
  const std::string key = lower_trimmed(id);
  for (const auto& v : registry.voices) {
    if (utf8::to_lower(v.id) == key) return v;
  }
  return std::nullopt;
}

// A default that names no installed voice gives none, even when exactly one voice is installed.
// The single-voice rule applies only while default_id is unset; with two voices and no default the
// answer is also none.
std::optional<Voice> default_voice(const Registry& registry) {
  if (registry.default_id) return find_voice(registry, *registry.default_id);
  if (registry.voices.size() == 1) return registry.voices.front();
  return std::nullopt;
}

Status save_voice_registry(const Registry& registry) {
  const stdfs::path path = voices_json_path();
  const stdfs::path dir = path.parent_path();
  // The parent is empty when the voice home is an empty path, since the file is then plain
  // "voices.json" and there is no folder to create.
  if (!dir.empty()) {
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    if (ec) return make_error("could not create " + dir.string() + ": " + fs::os_error_text(ec.value()));
  }
  std::error_code ec;
  if (stdfs::exists(path, ec)) {
    auto old = fs::read_file(path);
    // A blank file holds nothing worth keeping and is simply overwritten. One that cannot be read
    // or parsed is moved aside, because load_voice_registry showed it to the caller as empty and
    // writing over it would lose its entries. If the move fails, the save stops before touching
    // the file.
    if (!old || (!utf8::is_blank(old.value()) && !parse_registry(old.value()))) {
      if (auto moved = fs::move_aside(path); !moved) {
        return make_error("could not write " + path.string() + ": " + moved.error());
      }
    }
  }
  if (auto st = fs::write_file_atomic(path, registry_json(registry)); !st) {
    return make_error("could not write " + path.string() + ": " + st.error());
  }
  return {};
}

// The voice comes by value, so its id stays intact during the erase even if the caller copied it
// from this same registry. Ids differing only in case, such as "Amy" and "amy", both stay.
void upsert_voice(Registry& registry, Voice voice) {
  std::erase_if(registry.voices, [&](const Voice& v) { return v.id == voice.id; });
  registry.voices.push_back(std::move(voice));
}

bool remove_voice_entry(Registry& registry, std::string_view id) {
  const std::string key = lower_trimmed(id);
  const std::size_t before = registry.voices.size();
  std::erase_if(registry.voices, [&](const Voice& v) { return utf8::to_lower(v.id) == key; });
  if (registry.default_id && utf8::to_lower(*registry.default_id) == key) registry.default_id.reset();
  // The result speaks of entries only: clearing a default that had no entry still returns false.
  return registry.voices.size() < before;
}

Result<Voice> use_voice(std::string_view name) {
  Registry registry = load_voice_registry();
  auto voice = find_voice(registry, name);
  if (!voice) {
    const std::string n(name);
    return make_error("no voice called " + n + " is installed — try /voice add " + n);
  }
  // Stores the id as the registry spells it, not as the user typed it.
  registry.default_id = voice->id;
  if (auto st = save_voice_registry(registry); !st) return make_error(st.error());
  return *voice;
}

Result<std::string> remove_voice(std::string_view name) {
  Registry registry = load_voice_registry();
  auto voice = find_voice(registry, name);
  if (!voice) return make_error("no voice called " + std::string(name) + " is installed");
  // Only files the installer put in the voice folder are deleted: an entry
  // naming a file elsewhere never costs the user that file.
  const stdfs::path model = stdfs::path(voice->model).lexically_normal();
  const stdfs::path own = (voice_home() / "voices").lexically_normal();
  // The comparison works on path text. With own as /v/voices, the model /v/voices/amy.onnx gives
  // "amy.onnx" and is ours; /v/voices/sub/amy.onnx has the parent "sub" and /v/other/amy.onnx
  // starts with "..", so both are left alone.
  const auto rel = model.lexically_relative(own);
  const bool ours = model.is_absolute() == own.is_absolute() && !rel.empty() && *rel.begin() != ".." &&
                    rel.has_filename() && rel.parent_path().empty();
  if (lower_trimmed(voice->engine) != "coqui" && ours) {
    std::error_code ec;
    stdfs::path settings = voice->model;
    // Only the last extension is replaced, so en.amy.onnx leads to en.amy.onnx.json.
    settings.replace_extension("onnx.json");
    // Errors from both removals are ignored, so a model file that is already gone does not keep
    // its entry in the registry.
    stdfs::remove(settings, ec);
    stdfs::remove(stdfs::path(voice->model), ec);
  }
  remove_voice_entry(registry, voice->id);
  if (auto st = save_voice_registry(registry); !st) return make_error(st.error());
  return voice->label;
}

std::optional<std::string> coqui_licence_note(std::string_view model) {
  const std::string lower = utf8::to_lower(model);
  for (const char* word : {"xtts", "your_tts", "yourtts"}) {
    if (lower.find(word) != std::string::npos) {
      return "this model is under the Coqui Public Model License: non-commercial use only, and no one is left to "
             "sell a commercial licence";
    }
  }
  return std::nullopt;
}

// Checks the model name, the program and the sample in turn, and stores nothing until all have
// passed. The last step goes through add_voice_to_registry, which sets the date and may make this
// voice the default.
Result<Voice> register_coqui_voice(std::string_view model_text, std::optional<std::string_view> sample) {
  const std::string model(utf8::trim(model_text));
  if (model.empty()) return make_error("name the Coqui model, e.g. tts_models/en/ljspeech/vits");
  const std::string command = "tts";
  if (!platform::find_program(command)) {
    return make_error(command +
                      " is not on the PATH. Install Coqui TTS (pip install coqui-tts, plus torch and espeak-ng), or "
                      "pass the full path to its tts command.");
  }
  if (sample) {
    std::error_code ec;
    if (!stdfs::exists(stdfs::path(std::string(*sample)), ec)) {
      return make_error("no voice sample at " + std::string(*sample));
    }
  }
  const std::size_t slash = model.rfind('/');
  // The id is the part after the last slash, with dots turned to dashes and in lower case:
  // "tts_models/en/ljspeech/vits" gives "vits", and a last part "VITS.2" gives "vits-2".
  std::string id = slash == std::string::npos ? model : model.substr(slash + 1);
  for (char& c : id) {
    if (c == '.') c = '-';
  }
  id = utf8::to_lower(id);
  Voice v;
  v.id = id;
  v.engine = "coqui";
  v.label = id;
  v.language = "Coqui · " + model;
  v.model = model;
  v.licence = coqui_licence_note(model).value_or("see the model's own terms");
  v.command = command;
  if (sample) v.speaker = std::string(*sample);
  return add_voice_to_registry(std::move(v));
}

Result<Voice> add_voice_to_registry(Voice v) {
  std::string stamp = utc_timestamp();
  // The stored form carries no zone mark, so a closing Z is dropped.
  if (!stamp.empty() && stamp.back() == 'Z') stamp.pop_back();
  v.added = stamp;
  Registry registry = load_voice_registry();
  upsert_voice(registry, v);
  // The first voice added becomes the default; later ones leave an existing choice alone.
  if (!registry.default_id) registry.default_id = v.id;
  if (auto st = save_voice_registry(registry); !st) return make_error(st.error());
  return v;
}

}  // namespace orvek::speech
