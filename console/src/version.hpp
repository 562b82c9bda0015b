#pragma once
#include <string>
#include <string_view>

namespace orvek::console {

inline constexpr const char* kProgramName = "orvek-ziru";
inline constexpr const char* kVersion = "0.1.23";

// "orvek-ziru 0.1.23"
std::string version_line();
// The version line and its newline, as `--version` prints it; built with the
// program, so printing it makes nothing.
std::string_view version_text();

}  // namespace orvek::console
