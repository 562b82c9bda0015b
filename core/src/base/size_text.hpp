#pragma once
// A size in bytes as the messages about size limits word it.
#include <cstdint>
#include <string>

namespace orvek::inline base {

// Whole mebibytes as "N MiB" (a limit is usually set that way), anything
// else as "N bytes".
inline std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace orvek::base
