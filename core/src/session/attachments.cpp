#include "session/attachments.hpp"

#include "agent/attachments.hpp"
#include "base/utf8.hpp"

namespace orvek::session {

ReadAttachments read_attachments(const std::vector<std::filesystem::path>& paths) {
  ReadAttachments out;
  for (const std::filesystem::path& path : paths) {
    switch (agent::attachment_kind(path)) {
      case agent::AttachmentKind::Image: {
        auto image = agent::read_image_attachment(path);
        if (image) {
          out.images.push_back(std::move(image).value());
        } else {
          out.errors.push_back(image.error());
        }
        break;
      }
      case agent::AttachmentKind::Document: {
        auto text = agent::read_document_attachment(path);
        if (text) {
          out.documents += text.value();
          out.documents += "\n\n";
        } else {
          out.errors.push_back(utf8::decode_lossy(path.string()) + ": " + text.error());
        }
        break;
      }
      default:
        break;
    }
  }
  return out;
}

std::string compose_request(std::string_view documents, std::string_view text) {
  if (documents.empty()) return std::string(text);
  return std::string(documents) + std::string(text.empty() ? kDocumentOnlyRequest : text);
}

}  // namespace orvek::session
