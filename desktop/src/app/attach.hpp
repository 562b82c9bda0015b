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

// Where pasted images are kept: "orvek-pasted" in the session's runtime
// folder (XDG_RUNTIME_DIR), else in the temporary folder; empty when neither
// can be told.
std::filesystem::path pasted_images_folder();

// Writes the image to "pasted-<ms>.png" in that folder, which must be a real
// folder only this user can use (it is made so when missing), and attaches
// it; anything wrong (no pixels, too few bytes, a folder that is someone
// else's or a link, a failed write) attaches nothing and says nothing.
void attach_pasted_image(App& app, std::uint32_t width, std::uint32_t height, std::string_view rgba);

}  // namespace orvek::desktop
