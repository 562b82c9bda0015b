#pragma once
// The brand kit of a video project (theme/brand-theme.json): colours, a font
// stack, caption colours and an optional watermark that the drawing uses
// wherever a scene sets none of its own.
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvek::motion {

struct BrandKit {
  std::string name;
  std::string background = "#0A0A0B";
  std::string text = "#F2EFE9";
  std::string primary = "#DC8D1F";
  std::string accent = "#F2B04A";
  std::string font_family = "Segoe UI, Arial, sans-serif";
  std::string caption_background = "rgba(0,0,0,.62)";
  std::string caption_text = "#ffffff";
  std::optional<std::string> watermark;
  bool operator==(const BrandKit&) const = default;
};

std::filesystem::path brand_kit_path(const std::filesystem::path& root);
// No kit when the file is missing, unreadable or not a complete kit.
std::optional<BrandKit> load_brand_kit(const std::filesystem::path& root);
std::optional<BrandKit> read_brand_kit_text(std::string_view text);
std::string write_brand_kit_text(const BrandKit& kit);
Status save_brand_kit(const std::filesystem::path& root, const BrandKit& kit);

// The brand_motion tool.
std::string brand_motion_tool(const std::filesystem::path& root, const JsonValue& args);

}  // namespace orvek::motion
