#pragma once
// Reading a whole file with the system's error number kept, for callers that
// show the bare reason ("No such file or directory (os error 2)") rather than
// a sentence naming the path.
#include <cstdint>
#include <filesystem>
#include <string>

namespace orvek::platform {

// Reads the file whole into `out`. Returns 0, or the errno of the failure
// (EISDIR for a folder).
int read_whole_file(const std::filesystem::path& path, std::string& out);

enum class LimitedRead { Read, TooLarge, Failed };

// Reads the file into `out` only when it is a regular file (links followed)
// of at most `max_bytes`; a larger one is not read at all.
LimitedRead read_file_up_to(const std::filesystem::path& path, std::uint64_t max_bytes, std::string& out);

}  // namespace orvek::platform
