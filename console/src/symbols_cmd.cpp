#include "symbols_cmd.hpp"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <system_error>
#include <variant>

#include "files/walker.hpp"
#include "intel/extractor_choice.hpp"
#include "intel/kind_label.hpp"
#include "platform/parallel.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

namespace stdfs = std::filesystem;

// One outlined file: only what is printed is kept, so the whole tree's
// symbols are never held at once.
struct SymbolsRecord {
  stdfs::path relative;
  std::size_t count = 0;  // 0: nothing to print
  std::string text;       // as print_file_symbols writes it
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
  const files::FileList& files = project.files;

  // Files are outlined on every core, each into the text it prints, kept by
  // walk index so the order below does not depend on which finishes first.
  std::vector<SymbolsRecord> outlined(files.size());
  platform::for_each_index(files.size(), [&](std::size_t i) {
    const stdfs::path file = files.path(i);
    if (!intel::extractor_for_path(file)) return;
    const stdfs::path relative = relative_to(file, project.root);
    if (relative.is_absolute()) return;
    // Read beneath the root with no link followed, as the tools read: a
    // folder swapped for a link after the walk does not lead the read out.
    // A file that vanished, a link, one too large, unreadable or not UTF-8
    // must not hide the outline of every other file, so it is skipped.
    intel::FileSymbols result = intel::file_symbols_below(project.root, relative, kSymbolsFileLimit);
    auto* symbols = std::get_if<intel::FileSymbolsOutlined>(&result);
    if (symbols == nullptr || symbols->symbols.empty()) return;
    SymbolsRecord& r = outlined[i];
    r.relative = relative;
    r.count = symbols->symbols.size();
    std::ostringstream text;
    print_file_symbols(r.relative.string(), symbols->language, symbols->symbols, text);
    r.text = std::move(text).str();
  });

  std::vector<std::size_t> order;
  std::size_t total = 0;
  for (std::size_t i = 0; i < outlined.size(); ++i) {
    if (outlined[i].count == 0) continue;
    order.push_back(i);
    total += outlined[i].count;
  }
  // path's ordering compares component by component.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return outlined[a].relative < outlined[b].relative; });

  if (order.empty()) {
    out << "No structural symbols found in supported source files.\n";
    return {};
  }
  out << "Orvek Ziru Symbols \xE2\x80\x94 " << total << " symbols across " << order.size() << " files\n\n";
  for (std::size_t i : order) out << outlined[i].text;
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
