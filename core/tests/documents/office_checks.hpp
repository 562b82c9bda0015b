#pragma once
// Checks of written documents with the real peers users open them with:
// xmllint for every part, python-docx and openpyxl for reading back,
// LibreOffice for opening and converting, Poppler for the PDF's text.
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "documents/zip_package.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "support/python.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace orvek::test {

// "<part>: <xmllint's complaint>" for every part of the package that is not
// well-formed XML; one line naming the failure when the package cannot be read.
// All parts go to one xmllint run, each as a file named by its number, so a
// complaint is traced back to its part by the file it names.
inline std::vector<std::string> malformed_parts(const std::filesystem::path& package) {
  std::vector<std::string> out;
  auto opened = documents::Package::open(package);
  if (!opened) return {"cannot open: " + opened.error()};
  TempDir parts;
  std::vector<std::string> names;
  platform::SpawnOptions spawn;
  spawn.program = "xmllint";
  spawn.args = {"--noout"};
  for (const auto& name : opened->entries()) {
    auto text = opened->read(name);
    if (!text) {
      out.push_back(name + ": " + text.error());
      continue;
    }
    spawn.args.push_back(parts.write(std::to_string(names.size()) + ".xml", text.value()).string());
    names.push_back(name);
  }
  if (names.empty()) return out;
  platform::RunOptions run;
  run.timeout = std::chrono::seconds(60);
  auto checked = platform::run(spawn, run);
  if (!checked) return {"xmllint did not run: " + checked.error()};
  std::vector<std::string> complaints(names.size());
  std::istringstream lines(checked->err);
  std::size_t current = names.size();  // a continuation line belongs to the part named last
  for (std::string line; std::getline(lines, line);) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (line.starts_with(spawn.args[i + 1] + ":")) current = i;
    }
    if (current < names.size()) complaints[current] += line + "\n";
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!complaints[i].empty()) out.push_back(names[i] + ": " + complaints[i]);
  }
  // A failure that named no part is still a failure.
  if (out.empty() && (checked->end != platform::RunEnd::Exited || checked->exit_code != 0)) {
    out.push_back("xmllint failed (" + std::to_string(checked->exit_code) + "): " + checked->err);
  }
  return out;
}

// What a Python snippet prints, run by the system's Python, which carries
// Debian's python3-docx and openpyxl; the document path is sys.argv[1].
inline std::optional<std::string> python_reads(const std::string& script, const std::filesystem::path& document) {
  return run_reference(python3(), {"-c", script, document.string()}, "");
}

// Converts documents to PDF with LibreOffice in `out_dir`, all in one start of
// it (its own profile folder there, so parallel tests never share one). Each
// document's PDF path, or what went wrong with it.
inline std::vector<Result<std::filesystem::path>> libreoffice_pdfs(const std::vector<std::filesystem::path>& documents,
                                                                    const std::filesystem::path& out_dir) {
  platform::SpawnOptions spawn;
  spawn.program = "soffice";
  spawn.args = {"-env:UserInstallation=file://" + (out_dir / "lo-profile").string(),
                "--headless",
                "--convert-to",
                "pdf",
                "--outdir",
                out_dir.string()};
  for (const auto& document : documents) spawn.args.push_back(document.string());
  platform::RunOptions run;
  run.timeout = std::chrono::seconds(240);
  auto out = platform::run(spawn, run);
  std::vector<Result<std::filesystem::path>> pdfs;
  for (const auto& document : documents) {
    if (!out) {
      pdfs.push_back(make_error("soffice did not start: " + out.error()));
    } else if (out->end != platform::RunEnd::Exited || out->exit_code != 0) {
      pdfs.push_back(make_error("soffice failed: " + out->out + out->err));
    } else if (const auto pdf = out_dir / (document.stem().string() + ".pdf"); !std::filesystem::exists(pdf)) {
      pdfs.push_back(make_error("soffice wrote no PDF: " + out->out + out->err));
    } else {
      pdfs.push_back(pdf);
    }
  }
  return pdfs;
}

inline Result<std::filesystem::path> libreoffice_pdf(const std::filesystem::path& document,
                                                     const std::filesystem::path& out_dir) {
  return std::move(libreoffice_pdfs({document}, out_dir).front());
}

inline std::string pdf_text(const std::filesystem::path& pdf) {
  return run_reference("pdftotext", {"-layout", pdf.string(), "-"}, "").value_or("<pdftotext missing>");
}

inline bool office_peers_present() {
  return platform::program_exists("soffice") && platform::program_exists("pdftotext") &&
         platform::program_exists(python3()) && platform::program_exists("xmllint");
}

}  // namespace orvek::test
