#pragma once
// The curl child that carries one model request: the body on standard input,
// key headers through a config on descriptor 3, never on the command line.
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "provider/endpoint.hpp"

namespace orvek::provider {

// The descriptor path curl reads the secret config from.
inline constexpr std::string_view kSecretConfigPath = "/dev/fd/3";

// Arguments: "-sS", "-N" (streaming only), "--connect-timeout", "30", the URL,
// then "-H" and "name: value" per header, then "--data-binary", "@-". A header
// that carries a key is replaced, at its place, by "-K" and the config path,
// and its line travels in `fd3_data`. All three standard streams are pipes.
platform::SpawnOptions curl_command(std::string_view url, const Headers& headers, bool streaming);

// One double-quoted value of a curl config file (backslash, quote, CR, LF and
// tab escaped), for lines handed to curl through a pipe.
std::string curl_config_quote(std::string_view text);

}  // namespace orvek::provider
