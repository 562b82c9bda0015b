#include "documents/pdf_text.hpp"

#include "base/utf8.hpp"
#include "platform/os_words.hpp"
#include "platform/process.hpp"

namespace orvek::documents {

std::string pdftotext_missing_hint() {
  return std::string("reading PDFs needs `pdftotext` (from Poppler), which isn't installed. Install it (e.g. `") +
         platform::os_words().pdf_text_install + "`) and try again, or convert the PDF to Word/text first.";
}

Result<std::string> pdf_to_text(const std::filesystem::path& path, const PdfTextOptions& options) {
  platform::SpawnOptions spawn;
  spawn.program = "pdftotext";
  // A relative name that starts with "-" would read as an option.
  std::string file = (path.is_relative() && path.native().starts_with("-")) ? "./" + path.string() : path.string();
  if (options.fd >= 0) {
    // Handed over as the child's descriptor 3, which it opens again by that
    // name: the same file, whatever the path leads to meanwhile.
    spawn.extra_fds = {options.fd};
    file = "/dev/fd/3";
  }
  spawn.args = {"-layout", file, "-"};
  platform::RunOptions run;
  run.timeout = options.timeout;
  run.cancel = options.cancel;
  auto out = platform::run(std::move(spawn), run);
  if (!out) return make_error(pdftotext_missing_hint());
  switch (out->end) {
    case platform::RunEnd::TimedOut:
      return make_error("pdftotext could not read that PDF: it took longer than " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.timeout).count()) +
                        " seconds and was stopped");
    case platform::RunEnd::Cancelled:
      return make_error("pdftotext could not read that PDF: cancelled");
    case platform::RunEnd::Exited:
      break;
  }
  if (out->exit_code != 0) {
    return make_error("pdftotext could not read that PDF: " + std::string(utf8::trim(utf8::decode_lossy(out->err))));
  }
  return utf8::decode_lossy(out->out);
}

}  // namespace orvek::documents
