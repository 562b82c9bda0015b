#pragma once
// Installing offline voices: the built-in piper catalogue, verified downloads
// (every file is checked against its SHA-256 before it is used), the piper
// engine archive, and the folder copy that puts the engine in place.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "speech/voices.hpp"

namespace orvek::speech {

struct PiperVoice {
  std::string_view name;
  std::string_view label;
  std::string_view language;
  std::string_view locale;
  std::string_view model_id;
  std::string_view repo_path;
  std::string_view licence;
  unsigned size_mb;
  bool commercial_ok;
  // The voice repository's fixed revision the files come from: its moving
  // main branch was retrained into files this engine cannot speak.
  std::string_view revision;
  // The published SHA-256 (lower-case hex) and length of the .onnx and the
  // .onnx.json at that revision.
  std::string_view onnx_sha256;
  std::uint64_t onnx_bytes;
  std::string_view json_sha256;
  std::uint64_t json_bytes;
  // Why the voice cannot be installed, in one line; empty when it can.
  std::string_view unavailable;
};

// The engine archive this build installs, with its published digest and length.
struct EngineArchive {
  std::string_view file;
  std::string_view sha256;
  std::uint64_t bytes;
};

const std::array<PiperVoice, 12>& piper_catalogue();
// By name or model id, trimmed, case ignored.
const PiperVoice* find_piper_voice(std::string_view query);
// "<label> cannot be installed: <why>", for a row marked unavailable.
std::string unavailable_text(const PiperVoice& row);

// <voice home>/voices/<stem>.onnx
std::filesystem::path voice_model_path(std::string_view stem);

inline constexpr std::string_view kEngineRelease = "2023.11.14-2";
inline constexpr std::string_view kEngineArchive = "piper_linux_x86_64.tar.gz";
inline constexpr EngineArchive kPiperEngine{kEngineArchive,
                                            "a50cb45f355b7af1f6d758c1b360717877ba0a398cc8cbe6d2a7a3a26e225992",
                                            26460462};

// Where the files come from. ORVEK_VOICE_DOWNLOADS, when set, replaces both
// public hosts (a mirror, or a loopback server in tests); the paths stay.
std::string engine_url(const EngineArchive& archive = kPiperEngine);
// From the row's fixed revision.
std::string voice_file_url(const PiperVoice& voice, std::string_view extension);

// What a download must be: its SHA-256, and its length when that is known.
struct ExpectedFile {
  std::string sha256;
  std::optional<std::uint64_t> bytes;
};

// A digest listed for a download in the checksum list that
// ORVEK_VOICE_CHECKSUMS names ("<sha256>  <path>" lines, by the path on the
// host, e.g. "en/en_GB/alba/medium/en_GB-alba-medium.onnx" or the engine
// archive's name). It replaces the built-in digest, and then the length is
// not held to the built-in one either: the list names other files.
std::optional<std::string> expected_digest(std::string_view host_path);

// What a download tells while it runs, and what stops it.
struct DownloadWatch {
  // The bytes received so far: a few times a second and once at the end.
  std::function<void(std::uint64_t received)> on_bytes;
  // When raised, the transfer (and any check or unpacking after it) stops
  // and nothing it wrote stays.
  const std::atomic<bool>* cancel = nullptr;
};

// The failure text of a download that the cancel flag stopped.
inline constexpr std::string_view kDownloadStopped = "stopped — nothing half-written was kept";

// SHA-256 of a file with sha256sum, else shasum; lower-case hex.
Result<std::string> file_sha256(const std::filesystem::path& file, const std::atomic<bool>* cancel = nullptr);

// Downloads into "<dest without its last extension>.partial", checks the
// digest, then renames into place; `dest` must lie in the voice folder; a mismatch or a stop leaves the
// destination alone and removes the partial file. With a known length, a
// reply that announces or reaches another length stops there.
Status download_verified(const std::string& url, const std::filesystem::path& dest, const ExpectedFile& expected,
                         const DownloadWatch& watch = {});
Status download_verified(const std::string& url, const std::filesystem::path& dest, std::string_view expected_sha256,
                         const DownloadWatch& watch = {});

// Copies the folder `from` into `to` (made when missing, files there
// replaced), both below `root`, never following a link out of `root`.
Status copy_dir_recursive(const std::filesystem::path& root, const std::filesystem::path& from,
                          const std::filesystem::path& to);

using Progress = std::function<void(const std::string&)>;

// Fetches and unpacks the engine into <voice home>/engine unless it is there.
// A stop leaves no staging folder, and no failure a half-copied engine.
Status ensure_engine(const Progress& progress, const DownloadWatch& watch = {},
                     const EngineArchive& archive = kPiperEngine);
// Fetches the row's model files (unless both are there) and records the voice
// (the first becomes the default). Needs the engine installed first. A stop
// keeps no model file of the pair; another failure keeps what was verified.
// A row marked unavailable is refused before anything is fetched.
Result<Voice> install_catalogue_voice(const PiperVoice& row, const Progress& progress,
                                      const DownloadWatch& watch = {});

}  // namespace orvek::speech
