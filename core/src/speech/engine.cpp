/*
 * Turns text into an audio file by running a speech engine as a child process. piper_synthesize
 * checks the text, the output folder and the engine kind, then builds a command for Piper or Coqui
 * and sends both through the same platform::run call and the same checks afterwards. Failures
 * return as readable errors, with the engine's last error line where it exits with a non-zero
 * code.
 */
#include "speech/engine.hpp"

#include <cstdlib>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "platform/process.hpp"

namespace orvek::speech {
namespace stdfs = std::filesystem;

namespace {

std::string single_spaced(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  bool gap = false;
  while (pos < text.size()) {
    std::size_t len = 0;
    const char32_t cp = utf8::decode_at(text, pos, &len);
    if (utf8::is_white_space(cp)) {
      gap = true;
    } else {
      // The space is written when the next word arrives, so leading and trailing blanks leave
      // none: "  a \n b " becomes "a b".
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(text.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

// The last line of the error output, taken whole even when empty.
std::string failure_reason(std::string_view err) {
  if (err.empty()) return "no reason given";
  std::string text = utf8::decode_lossy(err);
  // One line end is dropped: "loading\nbad model\r\n" gives "bad model".
  if (text.back() == '\n') text.pop_back();
  const std::size_t nl = text.rfind('\n');
  std::string last = nl == std::string::npos ? text : text.substr(nl + 1);
  if (!last.empty() && last.back() == '\r') last.pop_back();
  return last;
}

}  // namespace

EngineKind engine_kind(const Voice& voice) {
  // Case and outer blanks in the stored name do not matter: " Piper " selects Piper.
  const std::string kind = utf8::to_lower(utf8::trim(voice.engine));
  if (kind == "piper") return EngineKind::Piper;
  if (kind == "coqui") return EngineKind::Coqui;
  return EngineKind::Other;
}

std::vector<std::string> piper_args(std::string_view model, const stdfs::path& output) {
  return {"--model", std::string(model), "--output_file", output.string()};
}

Status piper_synthesize(const Voice& voice, std::string_view text_in, const stdfs::path& output,
                        const std::atomic<bool>* cancel) {
  const std::string_view text = utf8::trim(text_in);
  if (text.empty()) return make_error("there is nothing to say");
  if (output.has_parent_path()) {
    std::error_code ec;
    stdfs::create_directories(output.parent_path(), ec);
    if (ec) return make_error("could not create " + output.parent_path().string() + ": " + fs::os_error_text(ec.value()));
  }
  const EngineKind kind = engine_kind(voice);
  if (kind == EngineKind::Other) return make_error(voice.label + " needs an engine this version does not have");

  platform::SpawnOptions o;
  platform::RunOptions ro;
  ro.timeout = std::chrono::seconds(kEngineLimitSeconds);
  ro.cancel = cancel;
  o.stdout_mode = platform::Output::Null;
  // Kept for failure_reason, which reads it when the exit code is not 0.
  o.stderr_mode = platform::Output::Pipe;
  if (kind == EngineKind::Piper) {
    const stdfs::path exe = piper_exe_path();
    std::error_code ec;
    if (!stdfs::is_regular_file(exe, ec)) return make_error("the speech engine is not installed — try /voice add");
    if (!stdfs::exists(stdfs::path(voice.model), ec)) {
      return make_error(voice.label + " is registered but its model file is gone — /voice add " + voice.id + " again");
    }
    o.program = exe.string();
    o.args = piper_args(voice.model, output);
    // The engine ships its own libraries beside the binary.
    std::string libs = exe.parent_path().string();
    // An old value goes after the engine's own folder, so the engine's libraries are found first.
    // An empty one is skipped, because an empty entry in this list means the current folder to the
    // loader.
    if (const char* old = std::getenv("LD_LIBRARY_PATH"); old && *old) libs += ":" + std::string(old);
    o.env.emplace_back("LD_LIBRARY_PATH", libs);
    // Line breaks become spaces, so the engine gets the text as one line.
    ro.stdin_data = single_spaced(text);
  } else {
    o.program = voice.command.value_or("tts");
    o.args = {"--model_name", voice.model, "--out_path", output.string(), "--text", std::string(text)};
    if (voice.speaker) {
      o.args.push_back("--speaker_wav");
      o.args.push_back(*voice.speaker);
    }
  }
  auto ran = platform::run(o, ro);
  if (!ran) return make_error("could not run the speech engine (" + o.program + "): " + ran.error());
  // The two stops are told apart before the exit code is looked at, so that neither is reported as
  // an engine failure.
  if (ran->end == platform::RunEnd::TimedOut) {
    return make_error("the speech engine did not finish: no answer within " + std::to_string(kEngineLimitSeconds) +
                      " seconds");
  }
  if (ran->end == platform::RunEnd::Cancelled) return make_error("the speech engine did not finish: cancelled");
  if (ran->exit_code != 0) return make_error("the speech engine failed: " + failure_reason(ran->err));
  std::error_code ec;
  if (!stdfs::exists(output, ec)) return make_error("the speech engine produced no audio");
  return {};
}

}  // namespace orvek::speech
