#pragma once
// Files attached to a request: pictures go to the model as images, documents
// and source files as text blocks put in front of the request.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/base64.hpp"
#include "protocol/conversation.hpp"
#include "base/result.hpp"

namespace orvek::agent {

enum class AttachmentKind : std::uint8_t { Image = 0, Document = 1, Unsupported = 2 };

inline constexpr std::uintmax_t kImageAttachmentLimit = 4'000'000;     // bytes
inline constexpr std::size_t kDocumentAttachmentLimit = 60'000;        // characters

// By name only; the file need not exist.
AttachmentKind attachment_kind(const std::filesystem::path& path);

// The image as Base64 with its media type (from the extension). A file over
// the limit is refused without being read.
Result<protocol::ImageAttachment> read_image_attachment(const std::filesystem::path& path);

// Reads a document's text; its error text is passed on unchanged.
using DocumentReader = std::function<Result<std::string>(const std::filesystem::path&)>;

// "--- Attached file: <name> ---\n<text>\n--- end of <name> ---", the text cut
// to 60,000 characters with a note when longer.
Result<std::string> read_document_attachment(const std::filesystem::path& path, const DocumentReader& read_document);
// The same through the real document reader (Word, workbooks, slides, PDF, RTF, text).
Result<std::string> read_document_attachment(const std::filesystem::path& path);

// The document reader's text alone, as a DocumentReader.
Result<std::string> read_document_text(const std::filesystem::path& path);

// RFC 4648 Base64, standard alphabet, "=" padding, no line breaks.
using orvek::base64_encode;

}  // namespace orvek::agent
