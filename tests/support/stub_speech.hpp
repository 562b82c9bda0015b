#pragma once
// A stand-in for the piper speech engine: a shell script that records how it
// was called and speaks with real espeak-ng audio, so tests exercise the real
// child-process path without the engine's download.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orvek::test {

// Every call appends "args:", "libs:" lines to calls.log beside the script and
// keeps its standard input in last-stdin. STUB_PIPER_MODE picks a failure:
// fail (two lines of errors, exit 1), fail_blank (error output ending in an
// empty line), fail_silent (exit 3, no output), no_audio (exit 0, no file).
inline constexpr const char* kStubPiperScript = R"SH(#!/bin/sh
dir=$(dirname "$0")
cat > "$dir/last-stdin"
printf 'args:%s\n' "$*" >> "$dir/calls.log"
printf 'libs:%s\n' "$LD_LIBRARY_PATH" >> "$dir/calls.log"
out=""
while [ $# -gt 0 ]; do
  if [ "$1" = "--output_file" ]; then out="$2"; fi
  shift
done
case "$STUB_PIPER_MODE" in
  fail) printf 'loading model\nmodel is broken\n' >&2; exit 1;;
  fail_blank) printf 'first\n\n' >&2; exit 1;;
  fail_silent) exit 3;;
  no_audio) exit 0;;
esac
exec espeak-ng -w "$out" "$(cat "$dir/last-stdin")"
)SH";

inline void write_executable(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), 0755);
}

// <home>/engine/piper as the stub.
inline void install_stub_engine(const std::filesystem::path& voice_home) {
  write_executable(voice_home / "engine" / "piper", kStubPiperScript);
}

// Lines of calls.log that start with `prefix`.
inline int stub_calls(const std::filesystem::path& voice_home) {
  std::ifstream in(voice_home / "engine" / "calls.log");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.rfind("args:", 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace orvek::test
