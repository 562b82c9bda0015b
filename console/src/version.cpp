#include "version.hpp"

namespace orvek::console {

std::string version_line() { return std::string(kProgramName) + " " + kVersion; }

}  // namespace orvek::console
