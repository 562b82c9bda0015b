/*
 * Turns markdown into plain words, has the engine voice text into a clip in the temp folder, and
 * hands that clip to an external audio program. speak_text chains the later steps: it takes the
 * default voice, derives the clip path from voice and text, synthesises only when no file is
 * there, then starts a player. The player started last sits in one mutex-guarded slot shared by
 * the start, stop and query functions. speak_text does not strip markdown, so callers run
 * speech_text_from_markdown first.
 */
#include "speech/playback.hpp"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/file_status.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "speech/engine.hpp"
#include "speech/siphash.hpp"

namespace orvek::speech {
namespace stdfs = std::filesystem;

namespace {

// Not recursive: start_playback must call stop_playback before it takes this lock itself.
std::mutex g_slot_mutex;
std::optional<platform::Child> g_slot;

// Decodes one code point at a time, so multi-byte Unicode spaces also separate words; runs of
// white space yield no empty words.
std::vector<std::string> split_white(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    const char32_t cp = utf8::decode_at(text, pos, &len);
    if (utf8::is_white_space(cp)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has unspecified content, so it is cleared before the next word grows
      // in it.
      word.clear();
    } else {
      word.append(text.substr(pos, len));
    }
    pos += len;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The search resumes at the erased position, so back-to-back matches go too: "****" without "**"
// becomes empty.
void erase_all(std::string& s, std::string_view what) {
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

// Ends a player and everything it started, then reaps it.
void end_player(platform::Child& player) {
  platform::kill_process_tree(player.pid());
  player.wait();
}

}  // namespace

std::vector<PlayerCandidate> player_candidates() {
  if (const char* value = std::getenv("ORVEK_VOICE_PLAYER"); value && utf8::is_valid(value)) {
    // "ffplay -nodisp" gives the program "ffplay" and one argument; a blank or invalid UTF-8 value
    // falls through to the built-in list.
    auto words = split_white(value);
    if (!words.empty()) {
      PlayerCandidate only{words.front(), {words.begin() + 1, words.end()}};
      return {only};
    }
  }
  return {{"paplay", {}}, {"aplay", {}}, {"pw-play", {}}, {"ffplay", {"-nodisp", "-autoexit"}}};
}

// Text, voice id and model all feed the hash, which lets speak_text treat an existing file as the
// clip for exactly this request.
stdfs::path speech_temp_path(const Voice& voice, std::string_view text) {
  return stdfs::temp_directory_path() / "orvek-speech" / (clip_hash_hex(text, {voice.id, voice.model}) + ".wav");
}

bool stop_playback() {
  std::lock_guard lock(g_slot_mutex);
  if (!g_slot) return false;
  platform::Child player = std::move(*g_slot);
  g_slot.reset();
  // A player that already ended by itself counts as nothing stopped; the slot is empty either way.
  if (player.try_wait()) return false;
  end_player(player);
  return true;
}

bool playback_running() {
  std::lock_guard lock(g_slot_mutex);
  if (!g_slot) return false;
  if (!g_slot->try_wait()) return true;
  // Dropping the ended player makes later calls return at the empty-slot check.
  g_slot.reset();
  return false;
}

Status start_playback(const stdfs::path& clip) {
  // Checked before stop_playback, so a missing clip leaves the current player running.
  if (!platform::file_status(clip).ok()) return make_error("there is no clip at " + clip.string());
  stop_playback();
  std::vector<std::string> tried;
  for (const auto& candidate : player_candidates()) {
    platform::SpawnOptions o;
    o.program = candidate.program;
    o.args = candidate.args;
    o.args.push_back(clip.string());
    o.stdin_mode = platform::Input::Null;
    o.stdout_mode = platform::Output::Null;
    o.stderr_mode = platform::Output::Null;
    o.new_session = true;  // its own process group: "stop" ends the player and all it started
    auto started = platform::spawn(o);
    if (!started) {
      tried.push_back(candidate.program);
      continue;
    }
    platform::Child player = std::move(started).value();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto ended = player.try_wait();
    // A non-zero exit within the 150 ms moves on to the next candidate; exit code 0 counts as
    // success, as a very short clip may already be over.
    if (ended && *ended != 0) {
      tried.push_back(candidate.program);
      continue;
    }
    // Locked only after the sleep, so stop and status calls are not held up by the wait.
    std::lock_guard lock(g_slot_mutex);
    g_slot = std::move(player);  // a player still left here is released, not stopped
    return {};
  }
  std::string names;
  for (const auto& t : tried) names += (names.empty() ? "" : ", ") + t;
  return make_error("nothing here could play the audio (tried " + names + "). The clip is at " + clip.string());
}

Status make_speech_clip(const Voice& voice, std::string_view text, const stdfs::path& clip,
                        const std::atomic<bool>* cancel) {
  if (utf8::trim(text).empty()) return make_error("there is nothing to say");
  const stdfs::path dir = clip.parent_path();
  // A shared temporary folder: the clip folder must be a real folder of ours
  // that nobody else can write to, or anyone could plant what we play.
  if (Status claimed = platform::claim_private_dir(dir); !claimed.ok()) return claimed;
  auto named = platform::make_private_file_in(dir, ".clip-", ".wav");
  if (!named.ok()) return make_error("could not create " + dir.string() + ": " + named.error());
  const stdfs::path name = named.value();
  std::error_code ec;
  stdfs::remove(name, ec);  // the engine creates it; "no audio" stays detectable
  if (auto made = piper_synthesize(voice, text, name, cancel); !made) {
    stdfs::remove(name, ec);
    return made;
  }
  // Both names share one folder, so the rename puts a finished file in place and speak_text's
  // existence check does not meet a half-written clip.
  stdfs::rename(name, clip, ec);
  if (ec) {
    // Saved first, because the remove below overwrites ec.
    const int err = ec.value();
    stdfs::remove(name, ec);
    return make_error("could not store the clip: " + fs::os_error_text(err));
  }
  return {};
}

Result<stdfs::path> speak_text(std::string_view text, const std::atomic<bool>* cancel) {
  const auto voice = default_voice(load_voice_registry());
  if (!voice) return make_error("no voice is installed yet — /voice add alba takes about twenty seconds");
  const stdfs::path clip = speech_temp_path(*voice, text);
  std::error_code ec;
  if (!stdfs::exists(clip, ec)) {
    if (auto st = make_speech_clip(*voice, text, clip, cancel); !st) return make_error(st.error());
  }
  // Also covers a reused clip, where no synthesis looked at the flag; the clip stays for next
  // time.
  if (cancel != nullptr && cancel->load()) return make_error("stopped before playing");
  if (auto st = start_playback(clip); !st) return make_error(st.error());
  return clip;
}

// Filters line by line, then rejoins the words: "## Two **steps**" followed by "- run `make`"
// becomes "Two steps run make".
std::string speech_text_from_markdown(std::string_view markdown) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (from < markdown.size()) {
    std::size_t nl = markdown.find('\n', from);
    if (nl == std::string_view::npos) nl = markdown.size();
    std::string_view line = markdown.substr(from, nl - from);
    if (!line.empty() && line.back() == '\r' && nl < markdown.size()) line.remove_suffix(1);
    lines.push_back(line);
    from = nl + 1;
  }
  std::string joined;
  bool in_code = false;
  for (const auto raw : lines) {
    std::string_view line = utf8::trim(raw);
    if (starts_with(line, "```")) {
      // The fence line itself is dropped as well; an unclosed fence silences everything after it.
      in_code = !in_code;
      continue;
    }
    if (in_code || line.empty() || starts_with(line, "|") || starts_with(line, "---")) continue;
    while (!line.empty() && line.front() == '#') line.remove_prefix(1);
    // Removing the '#' marks leaves a leading space that would hide a list marker from the checks
    // below.
    line = utf8::trim(line);
    while (starts_with(line, "- ")) line.remove_prefix(2);
    while (starts_with(line, "* ")) line.remove_prefix(2);
    std::string piece(line);
    erase_all(piece, "`");
    erase_all(piece, "**");
    erase_all(piece, "*");
    joined += piece;
    joined += ' ';
  }
  std::string out;
  // Collapses the space added after each line, and any inner runs, to single spaces with none at
  // the end.
  for (const auto& word : split_white(joined)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace orvek::speech
