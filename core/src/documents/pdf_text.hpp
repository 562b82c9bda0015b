#pragma once
// The text of a PDF, through Poppler's pdftotext with its page layout kept.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace orvek::documents {

// A PDF that takes longer than this to read is given up on.
inline constexpr std::chrono::seconds kPdfTextTimeout{120};

struct PdfTextOptions {
  std::chrono::milliseconds timeout = kPdfTextTimeout;
  const std::atomic<bool>* cancel = nullptr;  // set it to stop the program at once
  // The file already open (-1: none): pdftotext reads it through the
  // descriptor, and the path only names it.
  int fd = -1;
};

// What pdftotext writes, invalid UTF-8 replaced and nothing else changed.
// Fails with the installation hint when the program cannot be started, with
// "pdftotext could not read that PDF: <its error output>" when it fails.
Result<std::string> pdf_to_text(const std::filesystem::path& path, const PdfTextOptions& options = {});

// The hint shown when pdftotext is missing; it names this system's installer.
std::string pdftotext_missing_hint();

}  // namespace orvek::documents
