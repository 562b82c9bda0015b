#pragma once
// The program's mark: a 64 x 64 RGBA picture drawn here, used as the window
// icon and beside the program's name.
#include <string>

namespace orvek::desktop {

inline constexpr int kMarkSide = 64;
// 64 * 64 * 4 bytes, row by row, fully opaque.
const std::string& mark_rgba();

}  // namespace orvek::desktop
