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
};

const std::array<PiperVoice, 12>& piper_catalogue();
// By name or model id, trimmed, case ignored.
const PiperVoice* find_piper_voice(std::string_view query);

// <voice home>/voices/<stem>.onnx
std::filesystem::path voice_model_path(std::string_view stem);

inline constexpr std::string_view kEngineRelease = "2023.11.14-2";
inline constexpr std::string_view kEngineArchive = "piper_linux_x86_64.tar.gz";

// Where the files come from. ORVEK_VOICE_DOWNLOADS, when set, replaces both
// public hosts (a mirror, or a loopback server in tests); the paths stay.
std::string engine_url();
std::string voice_file_url(const PiperVoice& voice, std::string_view extension);

// The expected digest of a download, by its path on the host (e.g.
// "en/en_GB/alba/medium/en_GB-alba-medium.onnx" or the engine archive's name):
// read from the checksum list that ORVEK_VOICE_CHECKSUMS names
// ("<sha256>  <path>" lines). Nothing known means nothing is downloaded.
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
// digest, then renames into place; a mismatch or a stop leaves the
// destination alone and removes the partial file.
Status download_verified(const std::string& url, const std::filesystem::path& dest, std::string_view expected_sha256,
                         const DownloadWatch& watch = {});

Status copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to);

using Progress = std::function<void(const std::string&)>;

// Fetches and unpacks the engine into <voice home>/engine unless it is there.
// A stop leaves no staging folder, and no failure a half-copied engine.
Status ensure_engine(const Progress& progress, const DownloadWatch& watch = {});
// Fetches the row's model files (unless both are there) and records the voice
// (the first becomes the default). Needs the engine installed first. A stop
// keeps no model file of the pair; another failure keeps what was verified.
Result<Voice> install_catalogue_voice(const PiperVoice& row, const Progress& progress,
                                      const DownloadWatch& watch = {});

}  // namespace orvek::speech
