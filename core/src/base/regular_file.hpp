#pragma once
// Whole-file reads of a project's files. Anything can stand where a project
// file is expected: a named pipe nobody writes to, a socket, a link to a
// device that never ends. Such an entry is refused at once ("not a regular
// file") instead of waited on or read without end. The files the program
// stores for itself are read with base/fs.hpp.
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace orvek::inline base::fs {

// The file's bytes; the error names the path and the reason.
Result<std::string> read_regular_file(const std::filesystem::path& path);
// The same, for callers that name the file themselves: the error is only the reason.
Result<std::string> read_regular_file_or_os_error(const std::filesystem::path& path);

}  // namespace orvek::base::fs
