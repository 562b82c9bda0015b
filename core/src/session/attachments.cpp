/*
 * Sorts attached files by extension and turns them into what a request carries. read_attachments
 * takes each path through attachment_kind, then collects images, text blocks or error lines; one
 * bad file does not stop the rest. compose_request later joins the collected text with what the
 * user typed. Limits apply per file, not to the sum.
 */
#include "session/attachments.hpp"

#include <array>
#include <cstdio>
#include <system_error>

#include "base/base64.hpp"
#include "base/fs.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "documents/doc_kind.hpp"
#include "documents/document_reader.hpp"

namespace orvek::session {
namespace {

// An extension added here also needs a branch in media_type_for, or its files are sent as
// image/png.
constexpr std::array<std::string_view, 5> kImageExtensions = {"png", "jpg", "jpeg", "gif", "webp"};
// Plain-text source files that are accepted even where the document reader's own kinds do not list
// them.
constexpr std::array<std::string_view, 17> kSourceExtensions = {"c",   "h",   "rs",  "ts",  "js",  "py",
                                                                "go",  "sh",  "tsx", "jsx", "cpp", "ini",
                                                                "cfg", "sql", "ps1", "java", "toml"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
  for (const auto item : list)
    if (item == s) return true;
  return false;
}

std::string media_type_for(const std::filesystem::path& path) {
  const auto ext = documents::lower_extension(path);
  if (ext && (*ext == "jpg" || *ext == "jpeg")) return "image/jpeg";
  if (ext && *ext == "webp") return "image/webp";
  if (ext && *ext == "gif") return "image/gif";
  return "image/png";
}

}  // namespace

AttachmentKind attachment_kind(const std::filesystem::path& path) {
  const auto ext = documents::lower_extension(path);
  if (ext && contains(kImageExtensions, *ext)) return AttachmentKind::Image;
  if (documents::doc_kind_from_path(path) != documents::DocKind::Unknown) return AttachmentKind::Document;
  if (ext && contains(kSourceExtensions, *ext)) return AttachmentKind::Document;
  return AttachmentKind::Unsupported;
}

Result<protocol::ImageAttachment> read_image_attachment(const std::filesystem::path& path) {
  std::error_code ec;
  // Asking for the size first keeps an oversized file out of memory. Exactly 4,000,000 bytes still
  // passes.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return make_error(fs::os_error_text(ec.value()));
  if (size > kImageAttachmentLimit) {
    char shown[64];
    // Decimal megabytes, matching the limit's unit: 5,300,000 bytes shows as 5.3MB against a limit
    // of 4MB.
    std::snprintf(shown, sizeof shown, "%.1f", static_cast<double>(size) / 1'000'000.0);
    return make_error(path.string() + " is " + shown + "MB \u2014 too large to attach (limit " +
                      std::to_string(kImageAttachmentLimit / 1'000'000) + "MB). Crop or downscale it first.");
  }
  auto bytes = fs::read_regular_file(path);
  if (!bytes) return std::move(bytes).take_error();
  return protocol::ImageAttachment{media_type_for(path), base64_encode(*bytes)};
}

Result<std::string> read_document_attachment(const std::filesystem::path& path,
                                             const DocumentReader& read_document) {
  auto text = read_document(path);
  if (!text) return std::move(text).take_error();
  // A path ending in a separator has no file name, so the whole path is shown. File names need not
  // be valid UTF-8, hence the lossy decoding.
  const std::string name =
      path.has_filename() ? utf8::decode_lossy(path.filename().string()) : utf8::decode_lossy(path.string());
  std::string body = std::move(text).value();
  // The limit counts characters, not bytes: 60,000 two-byte characters take 120,000 bytes and stay
  // whole. For longer text, the byte size of the first 60,000 characters is the cut point, so no
  // character is split.
  if (utf8::char_count(body) > kDocumentAttachmentLimit) {
    body.resize(utf8::take_chars(body, kDocumentAttachmentLimit).size());
    body += "\n\u2026 [truncated \u2014 attachment continues]";
  }
  return "--- Attached file: " + name + " ---\n" + body + "\n--- end of " + name + " ---";
}

Result<std::string> read_document_text(const std::filesystem::path& path) {
  auto doc = documents::read_document(path);
  if (!doc) return std::move(doc).take_error();
  return std::move(doc->text);
}

Result<std::string> read_document_attachment(const std::filesystem::path& path) {
  return read_document_attachment(path, read_document_text);
}


ReadAttachments read_attachments(const std::vector<std::filesystem::path>& paths) {
  ReadAttachments out;
  for (const std::filesystem::path& path : paths) {
    switch (attachment_kind(path)) {
      case AttachmentKind::Image: {
        auto image = read_image_attachment(path);
        if (image) {
          out.images.push_back(std::move(image).value());
        } else {
          // Added without the path, unlike the document errors below; the too-large message
          // already names its file.
          out.errors.push_back(image.error());
        }
        break;
      }
      case AttachmentKind::Document: {
        auto text = read_document_attachment(path);
        if (text) {
          out.documents += text.value();
          out.documents += "\n\n";
        } else {
          out.errors.push_back(utf8::decode_lossy(path.string()) + ": " + text.error());
        }
        break;
      }
      // An unsupported file leaves no error line, so a front end that wants to tell the user must
      // check attachment_kind itself.
      default:
        break;
    }
  }
  return out;
}

std::string compose_request(std::string_view documents, std::string_view text) {
  if (documents.empty()) return std::string(text);
  // Each block in documents already ends with a blank line, so the typed text follows directly.
  return std::string(documents) + std::string(text.empty() ? kDocumentOnlyRequest : text);
}

}  // namespace orvek::session
