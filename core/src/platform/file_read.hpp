#pragma once
// Reading a file only when it is small enough (a whole file is read with
// base/fs.hpp).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvek::platform {

enum class LimitedRead { Read, TooLarge, Failed };

// Reads the file into `out` only when it is a regular file (links followed)
// of at most `max_bytes`; a larger one is not read at all.
LimitedRead read_file_up_to(const std::filesystem::path& path, std::uint64_t max_bytes, std::string& out);

// The same for a path as plain text, for callers that hold thousands of paths
// as strings and would pay more for making each a std::filesystem::path than
// for reading the file. When `keep_reading` is given and the file is longer
// than `probe_bytes`, the first `probe_bytes` are read alone and handed to
// it: false stops there (Failed), so a large file the caller would refuse
// after a glance (binary data, say) is never read whole.
LimitedRead read_file_up_to(const char* path, std::uint64_t max_bytes, std::string& out,
                            std::size_t probe_bytes = 0, bool (*keep_reading)(std::string_view) = nullptr);

}  // namespace orvek::platform
