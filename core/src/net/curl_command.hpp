#pragma once
// The one place a curl command line is built: the argument list of a request,
// the config that carries its secret headers on descriptor 3, and the
// write-out that reports the status on standard error.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/request.hpp"
#include "platform/process.hpp"

namespace orvek::net {

// The descriptor path curl reads the secret config from.
inline constexpr std::string_view kSecretConfigPath = "/dev/fd/3";

// Header names whose values are credentials.
bool is_secret_header(std::string_view name);

// One double-quoted value of a curl config file (backslash, quote, CR, LF and
// tab escaped), for lines handed to curl through a pipe.
std::string curl_config_quote(std::string_view text);

enum class Delivery { Whole, Streamed };

// The child to start. Arguments, in order: "-sS", "-N" (streamed), the limits,
// "-X", "-L", "-A", "-o", "--max-filesize", "--globoff", "-w" and the status
// write-out, then "-H" and "name: value" per header (a secret header is
// replaced, at its place, by "-K" and the config path, once, and its line
// travels in `fd3_data`), then "--data-binary" "@-" when there is a body, and
// the URL last. Refused: a URL that is not http:// or https://.
Result<platform::SpawnOptions> curl_command(const Request& request, Delivery delivery);

// What the write-out printed, taken out of curl's standard error.
struct WriteOut {
  int status = 0;
  Headers headers;
  std::string rest;  // standard error without the write-out
};
WriteOut split_write_out(std::string_view err);

}  // namespace orvek::net
