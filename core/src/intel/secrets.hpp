#pragma once
// Looks through changed project files for credentials written into the
// source: private-key blocks, vendor tokens with a known prefix, and quoted
// values assigned to secret-sounding names. It only reads files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::intel {

struct SecretHit {
  std::string file;    // the path exactly as the caller passed it
  std::uint64_t line;  // 1-based
  std::string kind;    // label of the rule that matched
};

inline constexpr std::uint64_t kSecretScanSizeLimit = 1'000'000;
inline constexpr std::size_t kSecretHitLimit = 200;

// Scans `files` (relative to `root`) in the given order; files that are
// missing, too large, unreadable or not UTF-8 are passed over. Never fails.
std::vector<SecretHit> scan_for_secrets(const std::filesystem::path& root,
                                        const std::vector<std::string>& files);

// The label of the first rule the line matches, or none.
std::optional<std::string_view> classify_secret_line(std::string_view line);

// True when `prefix` occurs in `line` and the run of token characters right
// after its first occurrence is at least `min_len` long.
bool has_prefixed_token(std::string_view line, std::string_view prefix, std::size_t min_len);

// True when some occurrence of the AWS key-id prefix is followed by 16
// characters from 'A'-'Z' / '0'-'9'.
bool has_aws_access_key(std::string_view line);

// True when the first double-quoted (or else single-quoted) span holds a
// value that looks like a real secret rather than a placeholder.
bool has_quoted_secret_value(std::string_view line);

}  // namespace orvek::intel
