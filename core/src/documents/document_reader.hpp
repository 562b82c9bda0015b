#pragma once
// A document file as plain text a model can read: Word and OpenDocument text,
// workbooks as tab-separated rows per sheet, presentations slide by slide
// with their speaker notes, PDF, RTF and plain text. It never changes the
// file; a failure is one short message telling the user what to do.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_read.hpp"
#include "base/result.hpp"
#include "documents/doc_kind.hpp"
#include "documents/pdf_text.hpp"

namespace orvek::documents {

using documents::DocKind;

struct DocumentText {
  std::string text;
  DocKind kind = DocKind::Unknown;
};

// At most this many rows of each sheet are written for a reader; the rest
// are counted.
inline constexpr std::size_t kSheetRowLimit = 400;

struct ReadOptions {
  const std::atomic<bool>* cancel = nullptr;  // stops a PDF read in progress
  std::chrono::milliseconds pdf_timeout = kPdfTextTimeout;
  // Rows written per sheet; a check of the content wants every one.
  std::size_t sheet_rows = kSheetRowLimit;
  // The file already open (a project's file reached beneath its folder):
  // every reader reads it through the descriptor, and the path only names it
  // (its extension, the error texts).
  const platform::FileStream* opened = nullptr;
};

// Blocking: a PDF runs pdftotext, everything else is read in process.
Result<DocumentText> read_document(const std::filesystem::path& path, const ReadOptions& options = {});

// How the read_doc tool names a kind ("Word document", "spreadsheet", …);
// empty for Unknown.
std::string_view kind_label(DocKind kind);

// The sheets of a workbook package as text; exposed for the reader's tests.
Result<std::string> workbook_text(const std::filesystem::path& path, std::size_t row_limit = kSheetRowLimit);
// The slides of a presentation package as text; exposed for the reader's tests.
Result<std::string> presentation_text(const std::filesystem::path& path);

}  // namespace orvek::documents
