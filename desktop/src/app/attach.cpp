/*
 * Checks files before they join the conversation's attachment list, and turns raw clipboard pixels
 * into a PNG file that passes through the same checks. A pasted image goes from
 * attach_pasted_image through encode_png_rgba to a file on disk, and attach_path then appends its
 * path to the list.
 */
#include "app/attach.hpp"

#include <zlib.h>

#include <cstdlib>
#include <system_error>

#include "session/attachments.hpp"
#include "base/fs.hpp"
#include "base/time.hpp"
#include "platform/exclusive_create.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

void attach_path(App& app, const stdfs::path& path) {
  std::error_code ec;
  // This reads the status of the link itself, so a symbolic link is refused instead of being
  // followed to its target.
  const auto st = stdfs::symlink_status(path, ec);
  if (ec || !stdfs::exists(st) || stdfs::is_directory(st) || stdfs::is_symlink(st)) {
    app.project.status = path.string() + " is not a file that can be attached.";
    return;
  }
  // A path already listed is dropped without a message; same_path skips empty and "." parts, so
  // a/./b.png equals a/b.png.
  for (const auto& existing : app.conversation.attachments) {
    if (same_path(existing, path)) return;
  }
  if (session::attachment_kind(path) == session::AttachmentKind::Unsupported) {
    app.project.status = path.string() + " can't be attached — images, PDFs, Office files and text are supported.";
    return;
  }
  app.conversation.attachments.push_back(path);
}

namespace {

void put_u32(std::string& out, std::uint32_t v) {
  // The most significant byte goes first, as PNG requires: 640 is 0x00000280 and becomes 00 00 02
  // 80.
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

void put_chunk(std::string& out, const char type[5], std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // The length above counts the data alone, but the checksum covers type and data, so the two are
  // joined first: IHDR has length 13 and a checksum over 17 bytes.
  std::string body(type, 4);
  body.append(data);
  out += body;
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string encode_png_rgba(std::uint32_t width, std::uint32_t height, std::string_view rgba) {
  std::string raw;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  raw.reserve((row + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    raw.append(rgba.substr(y * row, row));
  }
  // compressBound gives the worst case for the buffer; compress2 replaces packed_size with the
  // length used, and the resize cuts the rest.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
  packed.resize(packed_size);

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_u32(header, width);
  put_u32(header, height);
  header += '\x08';  // bits per channel
  header += '\x06';  // RGBA
  header.append(3, '\0');
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

stdfs::path pasted_images_folder() {
  // The system's temporary folder is shared by every user of the machine:
  // a pasted picture (often a screenshot) goes to a folder only this user
  // can use, under the session's own runtime folder when there is one, and
  // a folder someone else made or linked under that name is never used.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    std::error_code ec;
    if (stdfs::is_directory(runtime, ec)) return stdfs::path(runtime) / "orvek-pasted";
  }
  std::error_code ec;
  stdfs::path temp = stdfs::temp_directory_path(ec);
  return ec ? stdfs::path() : temp / "orvek-pasted";
}

void attach_pasted_image(App& app, std::uint32_t width, std::uint32_t height, std::string_view rgba) {
  if (width == 0 || height == 0) return;
  // Dividing avoids the overflow that multiplying the sizes could meet, and the zero check above
  // keeps the division valid. For 2 by 2 pixels, 16 bytes give 2 rows and pass, while 15 give 1
  // and return.
  if (rgba.size() / 4 / width < height) return;
  const stdfs::path folder = pasted_images_folder();
  if (folder.empty() || !platform::claim_private_dir(folder).ok()) return;
  const auto ms = unix_millis_now();
  if (ms < 0) return;
  stdfs::path file = folder / ("pasted-" + std::to_string(ms) + ".png");
  // The check above proves this product is at most rgba.size(), so it cannot overflow; bytes past
  // the last pixel are cut off.
  const std::size_t needed = static_cast<std::size_t>(width) * height * 4;
  if (!orvek::fs::write_file_atomic(file, encode_png_rgba(width, height, rgba.substr(0, needed)), orvek::fs::kSecretFileMode)
           .ok()) {
    return;
  }
  attach_path(app, file);
  app.project.status = "Pasted image attached.";
}

}  // namespace orvek::desktop
