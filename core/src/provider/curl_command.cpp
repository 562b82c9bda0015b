/*
 * Describes the curl child for one request without starting it. Headers are taken in order: plain
 * ones become arguments, while key headers gather as lines of one config text.
 */
#include "provider/curl_command.hpp"

namespace orvek::provider {

std::string curl_config_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      // A raw line break would end the config line and let the rest be read as another option.
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

platform::SpawnOptions curl_command(std::string_view url, const Headers& headers, bool streaming) {
  platform::SpawnOptions spawn;
  spawn.program = "curl";
  spawn.args = {"-sS"};
  if (streaming) spawn.args.push_back("-N");
  spawn.args.insert(spawn.args.end(), {"--connect-timeout", "30", std::string(url)});
  std::string config;
  for (const auto& [name, value] : headers) {
    std::string line = name + ": " + value;
    if (is_secret_header(name)) {
      // The config is empty only at the first key header, so the flag is added once and later key
      // headers just add lines.
      if (config.empty()) spawn.args.insert(spawn.args.end(), {"-K", std::string(kSecretConfigPath)});
      config += "header = " + curl_config_quote(line) + "\n";
    } else {
      spawn.args.insert(spawn.args.end(), {"-H", std::move(line)});
    }
  }
  // This form sends the body from standard input with its line breaks kept.
  spawn.args.insert(spawn.args.end(), {"--data-binary", "@-"});
  if (!config.empty()) spawn.fd3_data = std::move(config);
  spawn.stdin_mode = platform::Input::Pipe;
  spawn.stdout_mode = platform::Output::Pipe;
  spawn.stderr_mode = platform::Output::Pipe;
  return spawn;
}

}  // namespace orvek::provider
