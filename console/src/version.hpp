#pragma once
#include <string>

namespace orvek::console {

inline constexpr const char* kProgramName = "orvek-ziru";
inline constexpr const char* kVersion = "0.1.23";

// "orvek-ziru 0.1.23"
std::string version_line();

}  // namespace orvek::console
