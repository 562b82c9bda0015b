#include <cstdio>
#include <string_view>

#include "platform/process.hpp"
#include "version.hpp"

int main(int argc, char** argv) {
  orvek::platform::ignore_sigpipe();
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "version" || first == "-V" || first == "--version") {
    std::printf("%s\n", orvek::console::version_line().c_str());
    return 0;
  }
  std::fprintf(stderr, "Usage: %s --version\n", orvek::console::kProgramName);
  return 2;
}
