#pragma once
// Files sent with a request, read for the model: pictures go as images,
// documents and text files as text put in front of the request.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/conversation.hpp"

namespace orvek::session {

inline constexpr std::string_view kDocumentOnlyRequest = "Look at the attached file(s) above and tell me what matters.";

struct ReadAttachments {
  std::vector<protocol::ImageAttachment> images;
  std::string documents;            // each document's block followed by a blank line
  std::vector<std::string> errors;  // one line per file that could not be read
};

// Reads the files in order; a file of a kind that cannot be attached is skipped.
ReadAttachments read_attachments(const std::vector<std::filesystem::path>& paths);

// The request the model is sent: the documents' text, then the typed text
// (kDocumentOnlyRequest when nothing was typed); without documents the typed
// text alone.
std::string compose_request(std::string_view documents, std::string_view text);

}  // namespace orvek::session
