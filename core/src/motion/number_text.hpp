#pragma once
// The number forms of the video project's texts: JSON files keep whole numbers
// with ".0" so a reader can tell a float field from an integer one; fixed
// forms round the exact binary value (ties to even) and never use exponents.
#include <string>

namespace orvek::motion {

// Shortest text that reads back to the same f32; whole values end in ".0".
std::string json_f32(float v);
// The same for a 64-bit float.
std::string json_f64(double v);
// Exactly `digits` digits after the point ("4.2", "3" for 0 digits).
std::string fixed(double v, int digits);
std::string fixed(float v, int digits);

}  // namespace orvek::motion
