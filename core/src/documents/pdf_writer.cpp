/*
 * Makes a PDF by letting an installed browser print an HTML page. build_pdf_html wraps the
 * converted Markdown in a styled page; render_pdf writes that page into a private temporary
 * folder, runs the browser on it without a window and reads the printed file back into memory. The
 * result is checked in stages, and only bytes that pass are returned. write_pdf adds the last step
 * of putting them at the user's path, so a failed run never reaches that file.
 */
#include "documents/pdf_writer.hpp"

#include <cstdio>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "base/xml_escape.hpp"
#include "documents/markdown_html.hpp"
#include "documents/package_writer.hpp"
#include "host/browser.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/process.hpp"

namespace orvek::documents {

namespace stdfs = std::filesystem;

namespace {

// Below this a "PDF" is a stub the browser left after failing.
constexpr std::uintmax_t kSmallestPdf = 512;

// Also closes the head element that build_pdf_html opens, so it must come right after the title
// and before the body.
constexpr std::string_view kStyle =
    "<style>\n"
    "  @page { size: A4; margin: 20mm 18mm; }\n"
    "  body { font-family: Georgia, \"Times New Roman\", serif; font-size: 11pt; line-height: 1.55;\n"
    "         color: #16181d; margin: 0; }\n"
    "  h1, h2, h3, h4 { font-family: Helvetica, Arial, sans-serif; color: #11131a; line-height: 1.25; }\n"
    "  h1.doc-title { font-size: 24pt; margin: 0 0 6pt; }\n"
    "  h1 { font-size: 19pt; margin: 20pt 0 6pt; }\n"
    "  h2 { font-size: 15pt; margin: 16pt 0 5pt; }\n"
    "  h3 { font-size: 12.5pt; margin: 13pt 0 4pt; }\n"
    "  /* A heading belongs with what it introduces, not stranded at a page foot. */\n"
    "  h1, h2, h3, h4 { break-after: avoid; page-break-after: avoid; }\n"
    "  p { margin: 0 0 8pt; }\n"
    "  ul, ol { margin: 0 0 8pt; padding-left: 18pt; }\n"
    "  li { margin: 0 0 3pt; }\n"
    "  code { font-family: \"DejaVu Sans Mono\", Menlo, Consolas, monospace; font-size: 9.5pt;\n"
    "          background: #f2f3f5; padding: 1pt 3pt; border-radius: 3px; }\n"
    "  pre { background: #f7f8fa; border: 1px solid #e3e5ea; border-radius: 4px; padding: 8pt;\n"
    "         overflow-x: auto; break-inside: avoid; }\n"
    "  pre code { background: none; padding: 0; }\n"
    "  table { border-collapse: collapse; width: 100%; margin: 0 0 10pt; font-size: 10pt;\n"
    "           break-inside: avoid; }\n"
    "  th, td { border: 1px solid #d8dbe0; padding: 4pt 6pt; text-align: left; vertical-align: top; }\n"
    "  th { background: #f2f3f5; font-family: Helvetica, Arial, sans-serif; }\n"
    "  hr { border: 0; border-top: 1px solid #d8dbe0; margin: 14pt 0; }\n"
    "</style></head>\n";

// A file URL for a local path: bytes outside the unreserved set are
// percent-encoded, so a temporary folder with a blank or "#" in its name
// still names the page.
std::string file_url(const stdfs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char c : path.native()) {
    // Made unsigned because char may be signed, and a byte above 0x7F would then give a negative
    // index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        std::string_view("/-._~").find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// Ties the temporary folder to a scope, so each return from render_pdf after its creation removes
// the folder with the page, the PDF and the browser profile. Copying is disabled because a second
// owner would remove the folder while the first still uses it.
class WorkFolder {
 public:
  explicit WorkFolder(stdfs::path path) : path_(std::move(path)) {}
  ~WorkFolder() { platform::remove_private_dir(path_); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const stdfs::path& path() const { return path_; }

 private:
  stdfs::path path_;
};

}  // namespace

std::string build_pdf_html(std::string_view title, std::string_view markdown) {
  // Trimmed before the test below, so a title of blanks adds no heading. The same escaped text
  // serves both the title element and the heading.
  const std::string escaped = xml_escape(utf8::trim(title));
  std::string page = "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + escaped + "</title>\n";
  page += kStyle;
  page += "<body>\n";
  if (!escaped.empty()) page += "<h1 class=\"doc-title\">" + escaped + "</h1>\n";
  page += markdown_to_html(markdown);
  page += "\n</body></html>";
  return page;
}

Result<std::string> render_pdf(std::string_view title, std::string_view markdown, const PdfOptions& options) {
  // This check and the browser search come first, so neither failure leaves a folder to clean up.
  if (utf8::trim(markdown).empty()) return make_error("there is nothing to put in a PDF");
  const auto browser = host::find_browser();
  if (!browser) {
    return make_error(
        "making a PDF needs Chrome, Chromium or Edge installed. Write the report as .docx or .md instead, or "
        "install one and try again.");
  }
  auto made = platform::make_private_temp_dir("orvek-pdf-");
  if (!made) return std::move(made).take_error();
  // Declared before anything is written into the folder; from here on cleanup needs no code of its
  // own.
  const WorkFolder work(made.value());
  const stdfs::path page = work.path() / "document.html";
  const stdfs::path printed = work.path() / "document.pdf";
  // Mode 0600 keeps the report's text readable by its owner only.
  if (Status written = fs::write_file_atomic(page, build_pdf_html(title, markdown), 0600); !written.ok()) {
    return std::move(written).take_error();
  }

  host::HeadlessJob job;
  job.output = host::HeadlessJob::Output::Pdf;
  job.url = file_url(page);
  job.file = printed;
  job.settle = std::chrono::seconds(10);
  // The browser's profile goes in the same private folder as the page and
  // the PDF, rather than in a second one.
  job.profile_parent = work.path();
  platform::RunOptions run;
  run.timeout = options.timeout;
  run.cancel = options.cancel;
  auto out = host::run_headless(*browser, job, run);
  if (!out) return make_error("could not run the browser: " + out.error());
  // Cancellation and timeout are handled before the output is looked at, since a browser stopped
  // midway may have left a partial file.
  if (out->end == platform::RunEnd::Cancelled) return make_error("cancelled");
  if (out->end == platform::RunEnd::TimedOut) {
    return make_error("the browser did not finish the PDF within " +
                      std::to_string(options.timeout.count() / 1000) + " seconds");
  }
  // The browser's own error output, added to the messages below because it is often the only hint
  // at the cause.
  const std::string said(utf8::trim(utf8::decode_lossy(out->err)));
  std::error_code ec;
  // The error_code overload reports a missing file through ec instead of throwing, and a missing
  // file is an expected outcome here.
  const std::uintmax_t size = stdfs::file_size(printed, ec);
  if (ec) return make_error("the browser did not produce a PDF: " + said);
  // A cheap test that rejects stubs before the file is read; the signature test further down
  // covers files that are large enough but of another kind.
  if (size < kSmallestPdf) return make_error("the browser produced an unusable PDF: " + said);
  auto bytes = fs::read_file_or_os_error(printed);
  if (!bytes) return std::move(bytes).take_error();
  // Whatever the browser left there replaces the user's file only if it is a PDF.
  if (!bytes.value().starts_with("%PDF-")) return make_error("the browser produced an unusable PDF: " + said);
  // The bytes are already in memory, so they outlive the folder that is removed on return.
  return std::move(bytes).value();
}

Status write_pdf(const stdfs::path& path, std::string_view title, std::string_view markdown,
                 const PdfOptions& options) {
  // Rendering finishes completely before the write, so each error from render_pdf leaves an
  // existing file at `path` unchanged.
  auto bytes = render_pdf(title, markdown, options);
  if (!bytes) return std::move(bytes).take_error();
  return write_document_file(path, bytes.value());
}

}  // namespace orvek::documents
