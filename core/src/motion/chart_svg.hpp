#pragma once
// Chart elements (bars, or a line with a dot per point, over a base line with
// values above and labels below) and the dashed placeholder that stands for
// an empty chart or a kind that has no drawing.
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "motion/brand_kit.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

struct ChartPoint {
  std::string label;
  double value = 0;
};

// The usable items of a chart's `data` array, in order; items that are not an
// object with a numeric "value" are skipped and take no slot.
std::vector<ChartPoint> read_chart_points(const JsonValue& data);

void render_chart_element(std::string& out, const Element& element, const std::optional<BrandKit>& kit);
void render_placeholder_element(std::string& out, const Element& element);

}  // namespace orvek::motion
