#pragma once
// Installing offline voices: the built-in piper catalogue, verified downloads
// (every file is checked against its SHA-256 before it is used), the piper
// engine archive, and the folder copy that puts the engine in place.
#include <array>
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

// SHA-256 of a file with sha256sum, else shasum; lower-case hex.
Result<std::string> file_sha256(const std::filesystem::path& file);

// Downloads into "<dest without its last extension>.partial", checks the
// digest, then renames into place; a mismatch leaves the destination alone.
Status download_verified(const std::string& url, const std::filesystem::path& dest, std::string_view expected_sha256);

Status copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to);

using Progress = std::function<void(const std::string&)>;

// Fetches and unpacks the engine into <voice home>/engine unless it is there.
Status ensure_engine(const Progress& progress);
// Fetches the row's model files (unless both are there) and records the voice
// (the first becomes the default). Needs the engine installed first.
Result<Voice> install_catalogue_voice(const PiperVoice& row, const Progress& progress);

}  // namespace orvek::speech
