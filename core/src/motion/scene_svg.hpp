#pragma once
// One scene as one self-contained SVG document: background, elements in
// layer order, an optional burned-in caption and the brand watermark. The
// preview embeds it with live entry animations; the export photographs it
// as a still.
#include <optional>
#include <string>

#include "motion/brand_kit.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

std::string render_scene_svg(const MotionProject& project, const Scene& scene, const std::optional<BrandKit>& kit,
                             bool still, const std::optional<std::string>& caption);

}  // namespace orvek::motion
