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

}  // namespace orvek::base::fs
