#pragma once
// `orvek-ziru env`: the host report (system, shells, toolchains, WSL, Docker).
#include <ostream>

#include "host/toolchain.hpp"

namespace orvek::console {

void env_report(const host::EnvironmentReport& report, std::ostream& out);

// One probe row: "  + <name padded to 10> <version or (version unknown)>",
// or "  - <name padded to 10> not found".
std::string probe_row(const host::ToolProbe& probe);

}  // namespace orvek::console
