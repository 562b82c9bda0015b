#pragma once
// One scene element as an SVG fragment inside a group that carries its entry
// animation (a CSS animation naming keyframes the preview page defines).
// Drawing has no time input: the same element always gives the same bytes.
#include <optional>
#include <string>
#include <vector>

#include "motion/brand_kit.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

// The `content` text, else the `text` text, else none.
std::optional<std::string> element_text(const Element& element);

// The animation style of the group: empty when `still` or without animation.
std::string animation_style(const Element& element, bool still);

// Appends the element's group. `elements` are all elements of the scene (for
// arrow ends); the canvas size only sizes the default box of text kinds.
void render_element_svg(std::string& out, const Element& element, const std::vector<Element>& elements,
                        const std::optional<BrandKit>& kit, bool still, float canvas_width, float canvas_height);

void render_line_element(std::string& out, const Element& element);
void render_cursor_element(std::string& out, const Element& element);

// A clip-path identifier made from an element id: letters, digits and "-"
// stay, every other byte becomes "_" and two hex digits, so no id can leave
// the attribute or collide with another id's identifier.
std::string safe_identifier(std::string_view id);

}  // namespace orvek::motion
