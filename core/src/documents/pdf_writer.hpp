#pragma once
// PDF files from Markdown without a PDF library: the Markdown becomes a
// print-styled A4 HTML page, and a headless Chromium-family browser prints
// it. The page and the browser's throw-away profile live in a private
// temporary folder that is always removed.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orvek::documents {

struct PdfOptions {
  // Printing is quick; a browser still busy after this is stuck, and its
  // whole process tree is stopped.
  std::chrono::milliseconds timeout{120'000};
  const std::atomic<bool>* cancel = nullptr;
};

// The page: the fixed A4 print style, the title (trimmed, escaped) as the
// page title and, when not empty, as a "doc-title" heading, then the body.
std::string build_pdf_html(std::string_view title, std::string_view markdown);

// The printed PDF's bytes, or why there are none.
Result<std::string> render_pdf(std::string_view title, std::string_view markdown, const PdfOptions& options = {});

// The PDF written over `path` (temporary file beside it, then a rename).
Status write_pdf(const std::filesystem::path& path, std::string_view title, std::string_view markdown,
                 const PdfOptions& options = {});

}  // namespace orvek::documents
