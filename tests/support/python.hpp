#pragma once
// The Python interpreter the tests run as a reference or a stand-in peer.
#include <filesystem>
#include <string>
#include <system_error>

namespace orvek::test {

// The system's own interpreter, the one the setup script installs together
// with the packages the tests read documents with. A version manager's shim
// that comes first on the search path would choose another interpreter, and
// each of its starts runs a shell script costing many times Python's own
// start. Only where there is no system interpreter is the search path asked.
inline std::string python3() {
  for (const char* candidate : {"/usr/bin/python3", "/bin/python3"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return "python3";
}

}  // namespace orvek::test
