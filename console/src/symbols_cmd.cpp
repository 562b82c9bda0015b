#include "symbols_cmd.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

#include "files/walker.hpp"
#include "intel/extractor_choice.hpp"
#include "intel/kind_label.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

namespace stdfs = std::filesystem;

struct SymbolsRecord {
  stdfs::path relative;
  std::string language;
  std::vector<intel::Symbol> symbols;
};

// Outside the root (which the walker never yields) the whole path stands.
stdfs::path relative_to(const stdfs::path& file, const stdfs::path& root) {
  const stdfs::path rel = file.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return file;
  return rel;
}

Status file_mode(const stdfs::path& path, std::ostream& out) {
  const intel::FileSymbols result = intel::file_symbols(path);
  if (const auto* failed = std::get_if<intel::FileSymbolsFailed>(&result)) return make_error(failed->error);
  const auto* outlined = std::get_if<intel::FileSymbolsOutlined>(&result);
  if (outlined != nullptr && !outlined->symbols.empty()) {
    const stdfs::path name = path.filename();
    print_file_symbols(name.empty() ? path.string() : name.string(), outlined->language, outlined->symbols, out);
  } else {
    out << "No structural symbols found in " << strip_control_sequences(path.string()) << ".\n";
  }
  return {};
}

Status folder_mode(const stdfs::path& path, std::ostream& out) {
  auto listed = files::list_project_files(path);
  if (!listed.ok()) return std::move(listed).take_error();
  const files::ProjectFiles& project = listed.value();

  std::vector<SymbolsRecord> records;
  for (const stdfs::path& file : project.files) {
    // A file that vanished, a dangling link or an unreadable or non-UTF-8
    // file must not hide the outline of every other file, so it is skipped.
    std::error_code ec;
    const auto size = stdfs::file_size(file, ec);
    if (ec || size > kSymbolsFileLimit) continue;
    intel::FileSymbols result = intel::file_symbols(file);
    auto* outlined = std::get_if<intel::FileSymbolsOutlined>(&result);
    if (outlined == nullptr || outlined->symbols.empty()) continue;
    records.push_back({relative_to(file, project.root), std::move(outlined->language), std::move(outlined->symbols)});
  }
  // path's ordering compares component by component.
  std::stable_sort(records.begin(), records.end(),
                   [](const SymbolsRecord& a, const SymbolsRecord& b) { return a.relative < b.relative; });

  if (records.empty()) {
    out << "No structural symbols found in supported source files.\n";
    return {};
  }
  std::size_t total = 0;
  for (const auto& r : records) total += r.symbols.size();
  out << "Orvek Ziru Symbols \xE2\x80\x94 " << total << " symbols across " << records.size() << " files\n\n";
  for (const auto& r : records) print_file_symbols(r.relative.string(), r.language, r.symbols, out);
  return {};
}

}  // namespace

void print_file_symbols(std::string_view heading, std::string_view language,
                        const std::vector<intel::Symbol>& symbols, std::ostream& out) {
  out << strip_control_sequences(heading) << " [" << strip_control_sequences(language) << "]\n";
  for (const auto& s : symbols) {
    std::string kind(intel::symbol_kind_label(s.kind));
    if (kind.size() < 9) kind.append(9 - kind.size(), ' ');
    out << "  " << (s.exported ? '+' : '-') << ' ' << kind << ' ' << strip_control_sequences(s.name);
    if (s.container) out << " (in " << strip_control_sequences(*s.container) << ")";
    out << "  @" << s.line << "\n";
  }
  out << "\n";
}

Status symbols_command(const stdfs::path& path, std::ostream& out) {
  std::error_code ec;
  const stdfs::file_status status = stdfs::symlink_status(path, ec);
  const bool readable = !ec && status.type() != stdfs::file_type::not_found;
  if (readable && !stdfs::is_directory(status) && !stdfs::is_symlink(status)) return file_mode(path, out);
  return folder_mode(path, out);
}

}  // namespace orvek::console
