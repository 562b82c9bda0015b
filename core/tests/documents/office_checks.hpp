#pragma once
// Checks of written documents with the real peers users open them with:
// xmllint for every part, python-docx and openpyxl for reading back,
// LibreOffice for opening and converting, Poppler for the PDF's text.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "documents/zip_package.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "support/run_tool.hpp"

namespace orvek::test {

// "<part>: <xmllint's complaint>" for every part of the package that is not
// well-formed XML; one line naming the failure when the package cannot be read.
inline std::vector<std::string> malformed_parts(const std::filesystem::path& package) {
  std::vector<std::string> out;
  auto opened = documents::Package::open(package);
  if (!opened) return {"cannot open: " + opened.error()};
  for (const auto& name : opened->entries()) {
    auto text = opened->read(name);
    if (!text) {
      out.push_back(name + ": " + text.error());
      continue;
    }
    platform::SpawnOptions spawn;
    spawn.program = "xmllint";
    spawn.args = {"--noout", "-"};
    spawn.stdin_mode = platform::Input::Pipe;
    platform::RunOptions run;
    run.timeout = std::chrono::seconds(60);
    run.stdin_data = text.value();
    auto checked = platform::run(spawn, run);
    if (!checked) {
      out.push_back(name + ": xmllint did not run: " + checked.error());
    } else if (checked->exit_code != 0) {
      out.push_back(name + ": " + checked->err);
    }
  }
  return out;
}

// What a Python snippet prints; the document path is sys.argv[1]. The
// system's own Python, which carries Debian's python3-docx and openpyxl, even
// when another python3 comes first on the search path.
inline std::optional<std::string> python_reads(const std::string& script, const std::filesystem::path& document) {
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  return run_reference(python, {"-c", script, document.string()}, "");
}

// Converts a document to PDF with LibreOffice in `out_dir` (its own profile
// folder there, so parallel tests never share one). The PDF's path, or what
// went wrong.
inline Result<std::filesystem::path> libreoffice_pdf(const std::filesystem::path& document,
                                                     const std::filesystem::path& out_dir) {
  platform::SpawnOptions spawn;
  spawn.program = "soffice";
  spawn.args = {"-env:UserInstallation=file://" + (out_dir / "lo-profile").string(),
                "--headless",
                "--convert-to",
                "pdf",
                "--outdir",
                out_dir.string(),
                document.string()};
  platform::RunOptions run;
  run.timeout = std::chrono::seconds(240);
  auto out = platform::run(spawn, run);
  if (!out) return make_error("soffice did not start: " + out.error());
  if (out->end != platform::RunEnd::Exited || out->exit_code != 0) {
    return make_error("soffice failed: " + out->out + out->err);
  }
  const auto pdf = out_dir / (document.stem().string() + ".pdf");
  if (!std::filesystem::exists(pdf)) return make_error("soffice wrote no PDF: " + out->out + out->err);
  return pdf;
}

inline std::string pdf_text(const std::filesystem::path& pdf) {
  return run_reference("pdftotext", {"-layout", pdf.string(), "-"}, "").value_or("<pdftotext missing>");
}

inline bool office_peers_present() {
  return platform::program_exists("soffice") && platform::program_exists("pdftotext") &&
         platform::program_exists("python3") && platform::program_exists("xmllint");
}

}  // namespace orvek::test
