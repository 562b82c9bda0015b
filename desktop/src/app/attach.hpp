#pragma once
// The one way a file joins the attachments of the next message, and the
// pasted clipboard image that becomes such a file.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/app.hpp"
#include "base/result.hpp"

namespace orvek::desktop {

void attach_path(App& app, const std::filesystem::path& path);

// An 8-bit RGBA image as a PNG file's bytes.
std::string encode_png_rgba(std::uint32_t width, std::uint32_t height, std::string_view rgba);

// Writes the image to "orvek-pasted/pasted-<ms>.png" in the temporary folder
// and attaches it; anything wrong (no pixels, too few bytes, no folder, a
// failed write) attaches nothing and says nothing.
void attach_pasted_image(App& app, std::uint32_t width, std::uint32_t height, std::string_view rgba);

}  // namespace orvek::desktop
