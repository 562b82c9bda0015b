#pragma once
// Files sent with a request, read for the model: pictures go as images,
// documents and source files as text blocks put in front of the request.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "protocol/conversation.hpp"

namespace orvek::session {

enum class AttachmentKind : std::uint8_t { Image = 0, Document = 1, Unsupported = 2 };

inline constexpr std::uintmax_t kImageAttachmentLimit = 4'000'000;  // bytes
inline constexpr std::size_t kDocumentAttachmentLimit = 60'000;     // characters

inline constexpr std::string_view kDocumentOnlyRequest = "Look at the attached file(s) above and tell me what matters.";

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

struct ReadAttachments {
  std::vector<protocol::ImageAttachment> images;
  std::string documents;            // each document's block followed by a blank line
  std::vector<std::string> errors;  // one line per file that could not be read
};

// Reads the files in order; a file of a kind that cannot be attached is
// skipped. A document may start an outside program (pdftotext): call it off
// a window's thread.
ReadAttachments read_attachments(const std::vector<std::filesystem::path>& paths);

// The request the model is sent: the documents' text, then the typed text
// (kDocumentOnlyRequest when nothing was typed); without documents the typed
// text alone.
std::string compose_request(std::string_view documents, std::string_view text);

}  // namespace orvek::session
