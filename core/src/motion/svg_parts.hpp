#pragma once
// What every drawing of a scene shares: the number forms written into SVG,
// the escaping of texts taken from the project, and reading an element's
// free-form properties by their JSON type.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/xml_escape.hpp"
#include "motion/project.hpp"

namespace orvek::motion::svg {

// Fixed notation with `digits` decimals, rounded from the exact f32 value,
// ties to even, never an exponent ("120.0", "48").
std::string fx(float v, int digits);
inline std::string f1(float v) { return fx(v, 1); }
inline std::string f0(float v) { return fx(v, 0); }
// Shortest text that reads back to the same f32, without exponent and
// without a fraction for whole numbers ("4.5", "3").
std::string plain(float v);

inline std::string attr(std::string_view text) { return xml_attr_escape(text); }
inline std::string text(std::string_view t) { return xml_escape(t); }

// A property counts only with the JSON type its reader expects; anything
// else falls back as if the key were absent.
std::optional<std::string> prop_text(const Element& e, std::string_view key);
std::optional<float> prop_number(const Element& e, std::string_view key);

// The first present text, else `fallback`.
inline std::string pick(std::initializer_list<std::optional<std::string>> choices, std::string_view fallback) {
  for (const auto& c : choices) {
    if (c) return *c;
  }
  return std::string(fallback);
}

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline bool one_of(std::string_view t, std::initializer_list<std::string_view> names) {
  for (const auto n : names) {
    if (t == n) return true;
  }
  return false;
}

// Where an element is drawn: its position (else the corner) and its size
// (else `dw` by `dh`).
struct Box {
  float x, y, w, h;
};

inline Box box_of(const Element& e, float dw, float dh) {
  const Point p = e.position.value_or(Point{});
  const Size s = e.size.value_or(Size{dw, dh});
  return {p.x, p.y, s.width, s.height};
}

}  // namespace orvek::motion::svg
