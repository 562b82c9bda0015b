/*
 * Carries out the /voice subcommands and the commands that read text aloud. voice_command splits
 * off the first word and passes the rest to a handler, which calls the speech functions and turns
 * their results into terminal lines. Reading an answer, /say and plain speaking all go through
 * speak_command, which limits the text and picks the default voice. It ends in speak_with, as do a
 * preview and the greeting after an installation.
 */
#include "voice_cmd.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "base/utf8.hpp"
#include "platform/interrupt.hpp"
#include "speech/install.hpp"
#include "speech/playback.hpp"
#include "speech/voices.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

using speech::Voice;

// Names and texts from voices.json and the user's line reach the terminal
// without their control sequences.
std::string shown(std::string_view text) { return strip_control_sequences(text); }

// Counts characters, not bytes, so accented names still line up. Text already at the width comes
// back unchanged. Pad before styling, as the colour sequences would be counted too.
std::string pad(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t n = utf8::char_count(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

// For numbers: "63" at width 4 becomes two blanks and "63".
std::string pad_left(std::string_view text, std::size_t width) {
  const std::size_t n = utf8::char_count(text);
  return (n < width ? std::string(width - n, ' ') : std::string()) + std::string(text);
}

// Out{term} is enough to build one: the colour flags are read from the terminal, so `term` must
// stay declared before them. failure() and amber() strip control sequences themselves. line() and
// hint() do not, since line() receives text that is already styled, so outside text must go
// through shown() before it reaches them.
struct Out {
  Terminal& term;
  bool color = term.color();
  bool truecolor = term.truecolor();
  void line(const std::string& text) { term.print_line(text); }
  void hint(std::string_view text) { line(dim(color, text)); }
  void failure(std::string_view text) { line(red(color, truecolor, "  " + shown(text))); }
  void amber(std::string_view text) { line(yellow(color, truecolor, "  " + shown(text))); }
  std::string g(std::string_view mark) { return green(color, truecolor, mark); }
};

// "alba  good morning" gives "alba" and "good morning"; without a blank the second part is empty.
// A leading blank would make the first part empty, which is why voice_command trims first. Both
// parts are views into the argument.
std::pair<std::string_view, std::string_view> split_first_blank(std::string_view text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return {text, {}};
  return {text.substr(0, blank), utf8::trim(text.substr(blank + 1))};
}

// Steps shared by /say, preview and the greeting after an install: make the
// clip unless it is there, play it, print the status line.
bool speak_with(Out& out, const Voice& voice, std::string_view text, bool cut, bool stop_hint = true) {
  // The path is asked for by voice and text, and a file already there is played without making it
  // again.
  const auto clip = speech::speech_temp_path(voice, text);
  std::error_code ec;
  // The overload with an error code does not throw; when the check itself fails it returns false
  // and the clip is made.
  if (!std::filesystem::exists(clip, ec)) {
    if (auto st = speech::make_speech_clip(voice, text, clip); !st) {
      out.failure(st.error());
      return false;
    }
  }
  if (auto st = speech::start_playback(clip); !st) {
    out.failure(st.error());
    return false;
  }
  // Printed after playback has started, so the line never announces a clip that failed. `cut` adds
  // the note here; shortening the text is the caller's job.
  out.line("  " + out.g("▶") + " " + bold(out.color, shown(voice.label)) +
           (cut ? " (the first " + std::to_string(kSpeechLimit) + " characters)" : "") +
           (stop_hint ? "   " + dim(out.color, "/voice stop") : std::string()));
  return true;
}

// Shows one of two tables: the installed voices with the default one marked, or, when there are
// none, the catalogue of voices that can be added.
void list_voices(Out& out) {
  const speech::Registry registry = speech::load_voice_registry();
  if (!registry.voices.empty()) {
    const auto marked = speech::default_voice(registry);
    for (const auto& v : registry.voices) {
      // There may be no default voice, in which case no row is marked.
      const bool is_marked = marked && marked->id == v.id;
      std::string language = shown(v.language);
      // 25 characters and the ellipsis make exactly 26, the column's width, so the licences stay
      // aligned.
      if (utf8::char_count(language) > 26) language = std::string(utf8::take_chars(language, 25)) + "…";
      out.line("  " + (is_marked ? out.g("●") : dim(out.color, "○")) + " " + bold(out.color, pad(shown(v.id), 10)) +
               " " + pad(language, 26) + " " + dim(out.color, shown(v.licence)));
    }
    out.line("");
    const std::string first = shown(registry.voices.front().id);
    out.hint("  /voice preview " + first + "   ·   /voice use " + first + "   ·   /voice add <name>   ·   /say <text>");
    return;
  }
  out.hint("  no voice on this machine yet — these run offline, free");
  out.line("");
  for (const auto& row : speech::piper_catalogue()) {
    const std::string licence(row.licence);
    // Being unavailable outranks the licence, as it decides whether the voice can be added at all.
    // A licence without commercial use is shown in yellow.
    const std::string note = !row.unavailable.empty() ? dim(out.color, "not available: " + std::string(row.unavailable))
                             : row.commercial_ok     ? dim(out.color, licence)
                                                     : yellow(out.color, out.truecolor, licence);
    out.line("  " + bold(out.color, pad(row.name, 10)) + " " + pad(row.language, 26) + " " +
             pad_left(std::to_string(row.size_mb), 4) + " MB   " + note);
  }
  out.line("");
  out.hint("  /voice add alba    — the first one also fetches a 50 MB engine");
}

// "alba Good morning" speaks "Good morning" with alba; "alba" alone speaks the stock sentence;
// nothing at all uses the default voice.
void preview(Out& out, std::string_view arg) {
  const auto [id, sample] = split_first_blank(arg);
  const speech::Registry registry = speech::load_voice_registry();
  std::optional<Voice> voice;
  if (!id.empty()) {
    voice = speech::find_voice(registry, id);
    // A name that is not installed ends here rather than falling back to the default voice, which
    // would pass for the one asked for.
    if (!voice) {
      out.line(red(out.color, out.truecolor, "  " + shown(id) + " is not installed"));
      out.hint("  /voice add " + shown(id));
      return;
    }
  } else {
    voice = speech::default_voice(registry);
    if (!voice) {
      out.hint("  no voice chosen — /voice use <name>");
      return;
    }
  }
  const std::string text =
      !sample.empty() ? std::string(sample)
                      : "This is " + voice->label +
                            ". Orvek Ziru can read your answers, your documents and your narration out loud.";
  speak_with(out, *voice, text, false, false);
}

void use(Out& out, std::string_view arg) {
  if (arg.empty()) return out.hint("  /voice use <name>");
  auto voice = speech::use_voice(arg);
  if (!voice) return out.failure(voice.error());
  out.line("  " + out.g("✔") + " " + bold(out.color, shown(voice->label)) + " speaks from now on");
}

void remove(Out& out, std::string_view arg) {
  if (arg.empty()) return out.hint("  /voice remove <name>");
  auto label = speech::remove_voice(arg);
  if (!label) return out.failure(label.error());
  out.line("  " + out.g("✔") + " removed " + shown(label.value()));
}

// Ctrl-C during an installation; static, as the signal handler may still
// reach it a moment after the installation has let go of it.
std::atomic<bool> g_install_stop{false};

// "640 bytes", "512 KB", "12.3 MB": decimal units, as the catalogue's sizes are.
std::string byte_count(std::uint64_t bytes) {
  // The largest 64-bit count prints as "18446744073709.6 MB", which fits.
  char buf[32];
  if (bytes < 1000) {
    std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1'000'000) {
    // Integer division cuts off: 999,999 bytes show as "999 KB", so this branch never reaches
    // "1000 KB".
    std::snprintf(buf, sizeof buf, "%llu KB", static_cast<unsigned long long>(bytes / 1000));
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return buf;
}

// How a download shows while it runs: on the status line where there is one,
// else a plain line every few seconds.
class DownloadView {
 public:
  // Colour decides between the two displays. step(), received() and done() test the same flag, so
  // a status is set just when the spinner was started.
  explicit DownloadView(Out& out) : out_(out) {
    if (out_.color) spinner_ = out_.term.start_spinner();
  }

  // A new step ("Fetching Alba (about 63 MB)…"): its line, and the status it counts under.
  void step(const std::string& message) {
    out_.hint("  " + message);
    std::string_view stem = message;
    // Without the ellipsis the count can follow the step's text: "Fetching Alba (about 63 MB) ·
    // 12.3 MB · ctrl-c stops it".
    if (stem.ends_with("\u2026")) stem.remove_suffix(std::string_view("\u2026").size());
    stem_ = std::string(stem);
    // Counts the step's own line as output, so the first "so far" line comes at least three
    // seconds after it.
    last_line_ = std::chrono::steady_clock::now();
    if (out_.color) out_.term.set_status(stem_ + " \u00B7 ctrl-c stops it");
  }

  void received(std::uint64_t bytes) {
    const std::string text = stem_ + " \u00B7 " + byte_count(bytes);
    if (out_.color) {
      out_.term.set_status(text + " \u00B7 ctrl-c stops it");
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Reports that come sooner are dropped, not queued; the next line printed shows the count of
    // that moment.
    if (now - last_line_ < std::chrono::seconds(3)) return;
    last_line_ = now;
    out_.hint("  " + byte_count(bytes) + " so far");
  }

  // The status text outlives the spinner: the next run must not start under it.
  void done() {
    if (out_.color) out_.term.set_status("");
    spinner_.stop();
  }

 private:
  Out& out_;
  Spinner spinner_;
  // Stands in the status if bytes are reported before the first step.
  std::string stem_ = "Fetching";
  std::chrono::steady_clock::time_point last_line_ = std::chrono::steady_clock::now();
};

// Looks the name up, turns away what cannot be installed, warns about the licence, then fetches
// the engine and the voice and lets the new voice greet the user.
void add(Out& out, std::string_view arg) {
  if (arg.empty()) return out.hint("  /voice add <name> — /voice list shows what there is");
  const speech::PiperVoice* row = speech::find_piper_voice(arg);
  if (!row) {
    out.line(red(out.color, out.truecolor, "  no voice called " + shown(arg)));
    out.hint("  /voice list shows the names");
    return;
  }
  // Refused before the engine is fetched for a voice that would not follow it.
  if (!row->unavailable.empty()) return out.failure(speech::unavailable_text(*row));
  // A notice, not a question: the installation goes on.
  if (!row->commercial_ok) out.amber(std::string(row->label) + " is licensed: " + std::string(row->licence));
  // Declared outside the block because the result is needed after it. The error is a placeholder,
  // which both outcomes below replace.
  Result<Voice> voice = make_error("");
  {
    // Ctrl-C is bound to the flag for this block alone. The same flag is handed to the downloads
    // as watch.cancel, which is how a key press reaches them.
    const platform::InterruptScope ctrl_c(g_install_stop);
    DownloadView view(out);
    const speech::Progress progress = [&](const std::string& message) { view.step(message); };
    speech::DownloadWatch watch;
    watch.cancel = &g_install_stop;
    watch.on_bytes = [&](std::uint64_t bytes) { view.received(bytes); };
    const Status engine = speech::ensure_engine(progress, watch);
    // A voice is not fetched when the engine failed; the engine's error then becomes the result.
    voice = engine ? speech::install_catalogue_voice(*row, progress, watch)
                   : Result<Voice>(make_error(engine.error()));
    // Takes the status line away before the outcome is printed.
    view.done();
  }
  if (!voice) {
    // Stopping is the user's own choice, so it is shown in amber and not as a failure.
    if (voice.error() == speech::kDownloadStopped) return out.amber(voice.error());
    return out.failure(voice.error());
  }
  out.line("  " + out.g("✔") + " " + bold(out.color, voice->label) + " is ready — " + dim(out.color, voice->licence));
  // The result is ignored: the voice is installed even if the greeting cannot be played, and
  // speak_with prints its own error.
  speak_with(out, *voice,
             "Hello. I am " + voice->label + ", and I can read anything you like, right here on your machine.", false);
}

void coqui(Out& out, std::string_view arg) {
  if (arg.empty()) {
    out.hint("  /voice coqui <model> [voice-sample.wav]");
    out.hint("  e.g. /voice coqui tts_models/en/ljspeech/vits — needs Coqui TTS installed");
    return;
  }
  // The split is at the first blank, so a sample path may itself contain blanks.
  const auto [model, sample] = split_first_blank(arg);
  // Shown before registering, and does not prevent it.
  if (const auto note = speech::coqui_licence_note(model)) out.amber(*note);
  auto voice = speech::register_coqui_voice(
      model, sample.empty() ? std::nullopt : std::optional<std::string_view>(sample));
  if (!voice) return out.failure(voice.error());
  out.line("  " + out.g("✔") + " " + bold(out.color, shown(voice->id)) + " is registered — " +
           dim(out.color, shown(voice->language)));
  out.hint("  /voice preview " + shown(voice->id));
}

}  // namespace

// Trims, then compares the first word exactly, so "List" is not "list". An empty argument lists
// the voices, and an unknown word is echoed with the choices.
void voice_command(Terminal& term, std::string_view arg_text) {
  Out out{term};
  const auto [word, arg] = split_first_blank(utf8::trim(arg_text));
  if (word.empty() || word == "list" || word == "status") return list_voices(out);
  if (word == "preview" || word == "try") return preview(out, arg);
  if (word == "use" || word == "default") return use(out, arg);
  if (word == "remove" || word == "delete" || word == "uninstall") return remove(out, arg);
  if (word == "stop" || word == "shut" || word == "quiet") {
    // stop_playback() tells whether there was something to stop, which picks the answer.
    return out.hint(speech::stop_playback() ? "  stopped" : "  nothing was speaking");
  }
  if (word == "add" || word == "install") return add(out, arg);
  if (word == "coqui") return coqui(out, arg);
  out.line(red(out.color, out.truecolor, "  /voice " + shown(word) + "?"));
  out.hint("  list · add <name> · preview <name> · use <name> · remove <name> · coqui <model> · stop");
}

void speak_command(Terminal& term, std::string_view text_in) {
  Out out{term};
  std::string_view text = text_in;
  // Measured and cut in characters, so the cut does not split a multi-byte one. `cut` is
  // remembered because the shortened text no longer shows it, and the status line mentions it.
  const bool cut = utf8::char_count(text) > kSpeechLimit;
  if (cut) text = utf8::take_chars(text, kSpeechLimit);
  const auto voice = speech::default_voice(speech::load_voice_registry());
  if (!voice) {
    out.hint("  no voice on this machine yet");
    out.hint("  /voice add alba   — downloads once, then works offline");
    return;
  }
  speak_with(out, *voice, text, cut);
}

void say_slash(Terminal& term, std::string_view text) {
  // Trimming serves the test; the text is passed on as it was typed.
  if (utf8::trim(text).empty()) return term.print_line(dim(term.color(), "  /say <something to read out loud>"));
  speak_command(term, text);
}

void read_slash(Terminal& term, std::string_view last_answer) {
  // Tested twice: here for an answer that is blank, and below for one that has nothing left once
  // its markdown is turned into speech.
  if (utf8::trim(last_answer).empty()) return term.print_line(dim(term.color(), "  nothing to read yet"));
  const std::string speakable = speech::speech_text_from_markdown(last_answer);
  if (utf8::trim(speakable).empty()) {
    return term.print_line(dim(term.color(), "  that answer was all code — nothing to read out"));
  }
  speak_command(term, speakable);
}

}  // namespace orvek::console
