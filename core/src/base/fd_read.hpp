#pragma once
// Reading an open file descriptor to its end.
#include <cstddef>
#include <string>

namespace orvek::inline base::fs {

// Reads from `fd` to its end into `out`, after the first `filled` bytes
// already there. `size_hint`: the size the system gave for the file (0 when
// unknown: files of /proc and pipes say 0); the string is made that large
// plus one byte, so that a file read whole needs no copy and one that grew
// meanwhile is still read to its end. `regular`: a short read that reached
// `size_hint` is taken as the end, which saves the read that would return
// nothing. Returns 0, or the errno of the failure (`out` is then empty).
int read_to_end(int fd, std::string& out, std::size_t size_hint, std::size_t filled = 0, bool regular = false);

// No errno value says "not a regular file"; os_error_text turns this one
// into those words.
inline constexpr int kNotRegularFile = -1;

// Reads `fd` whole when it is a regular file. A named pipe, a device or a
// socket is refused at once (kNotRegularFile) and a folder with EISDIR:
// nothing waits for a writer that may never come or reads without end.
// Open the file with O_NONBLOCK so that the open does not wait either.
// Returns 0, or the errno of the failure (`out` is then empty).
int read_regular_to_end(int fd, std::string& out);

}  // namespace orvek::base::fs
