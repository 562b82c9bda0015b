#pragma once
// The floor under any reader of a server-sent event stream: the same bytes
// cut into lines, each event's data copied out, nothing parsed.
#include <cstring>
#include <string>
#include <string_view>

namespace orvek::bench {

// Returns the number of data bytes, so that the work cannot be left out.
inline std::size_t split_stream_events(std::string_view stream) {
  std::size_t total = 0;
  std::string data;
  std::size_t at = 0;
  while (at < stream.size()) {
    const void* found = std::memchr(stream.data() + at, '\n', stream.size() - at);
    const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - stream.data()) : stream.size();
    const std::string_view line = stream.substr(at, end - at);
    if (line.empty()) {
      total += data.size();
      data.clear();
    } else if (line.starts_with("data: ")) {
      data.append(line.substr(6));
    }
    at = end + 1;
  }
  return total + data.size();
}

}  // namespace orvek::bench
