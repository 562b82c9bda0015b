/*
 * Puts the last answer on the clipboard and returns the lines that tell the user how it went. A
 * clipboard tool is tried first; if that fails and standard output is a terminal, the text is
 * written there as an OSC 52 sequence.
 */
#include "copy_cmd.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "host/clipboard.hpp"
#include "platform/terminal_size.hpp"
#include "slash_run.hpp"
#include "terminal.hpp"

namespace orvek::console {

namespace {

constexpr int kStandardOutput = 1;

bool in_tmux() {
  const char* tmux = std::getenv("TMUX");
  // A TMUX variable that is set but empty counts as not being in tmux.
  return tmux != nullptr && *tmux != '\0';
}

}  // namespace

Status copy_to_clipboard(std::string_view text) {
  Status copied = host::copy_to_clipboard(text);
  if (!copied.ok()) return make_error(strip_control_sequences(copied.error()));
  return copied;
}

std::string terminal_clipboard_sequence(std::string_view text, bool tmux) {
  // Base64 keeps the text free of ESC and BEL, which would end the sequence early. "hi" becomes
  // ESC ]52;c;aGk= BEL.
  const std::string osc = "\x1b]52;c;" + base64_encode(text) + "\x07";
  if (!tmux) return osc;
  // tmux hands a sequence on to the terminal outside it only inside its own
  // wrapper, with every ESC of the sequence doubled.
  std::string wrapped = "\x1bPtmux;";
  for (const char c : osc) {
    if (c == '\x1b') wrapped += '\x1b';
    wrapped += c;
  }
  return wrapped + "\x1b\\";
}

std::vector<std::string> copy_lines(bool color, bool truecolor, std::string_view last_reply) {
  std::vector<std::string> out;
  // White space is trimmed only for this test; the answer is copied exactly as it stands.
  if (utf8::trim(last_reply).empty()) {
    out.push_back(dim(color, "  nothing to copy yet"));
    return out;
  }
  const std::string lines = std::to_string(count_text_lines(last_reply));
  auto copied = copy_to_clipboard(last_reply);
  if (copied.ok()) {
    out.push_back("  " + green(color, truecolor, "✔") + " copied the last answer (" + lines + " lines)");
    return out;
  }
  // With output sent to a file or pipe, the sequence would end up as stray bytes in it, so only
  // the error is shown.
  if (!platform::is_terminal(kStandardOutput)) {
    out.push_back(red(color, truecolor, "  " + copied.error()));
    return out;
  }
  // No tool took it: the terminal itself can, wherever it runs.
  const std::string sequence = terminal_clipboard_sequence(last_reply, in_tmux());
  std::fwrite(sequence.data(), 1, sequence.size(), stdout);
  // Flushed at once, so the sequence is not left waiting in the buffer while the result lines are
  // returned.
  std::fflush(stdout);
  out.push_back(yellow(color, truecolor, "  " + copied.error()));
  out.push_back("  " + green(color, truecolor, "✔") + " sent the last answer (" + lines +
                " lines) to the terminal's clipboard instead (OSC 52)");
  return out;
}

}  // namespace orvek::console
