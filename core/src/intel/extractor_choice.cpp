/*
 * Picks a tree-sitter grammar from a file's extension and outlines single files into symbols.
 * Every lookup goes through row_for_path, so the yes-or-no questions and the extractor factory
 * cannot disagree. Both outline functions choose the extractor before opening anything, then read
 * the text, insist on valid UTF-8 and only then extract symbols. Each way of failing comes back as
 * a FileSymbols alternative with its message.
 */
#include "intel/extractor_choice.hpp"

#include <cerrno>
#include <optional>

#include "base/fs.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "platform/beneath.hpp"

namespace orvek::intel {
namespace {

struct Row {
  std::string_view extension;
  std::string_view language;
  Grammar grammar;
};

// TypeScript, TSX and JavaScript share one language name but need different grammars, so the two
// are separate columns. A row added here takes effect in every lookup.
constexpr Row kTable[] = {
    {"rs", kRustLanguage, Grammar::Rust},
    {"ts", kTsJsLanguage, Grammar::TypeScript},
    {"mts", kTsJsLanguage, Grammar::TypeScript},
    {"cts", kTsJsLanguage, Grammar::TypeScript},
    {"tsx", kTsJsLanguage, Grammar::Tsx},
    {"js", kTsJsLanguage, Grammar::JavaScript},
    {"jsx", kTsJsLanguage, Grammar::JavaScript},
    {"mjs", kTsJsLanguage, Grammar::JavaScript},
    {"cjs", kTsJsLanguage, Grammar::JavaScript},
    {"py", kPythonLanguage, Grammar::Python},
    {"pyw", kPythonLanguage, Grammar::Python},
};

// The last named component: "a/b/" gives "b"; "", "/" and ".." give nothing.
// Scans the text rather than iterating the path: this runs for every file of
// every index, and path iteration builds a path object per component.
std::optional<std::string_view> final_component(std::string_view path) {
  // Walks from the right, skipping empty and "." parts: "a/b/./" drops "", then ".", and stops at
  // "b". The result is a view into the argument and lives no longer than it.
  std::string_view rest = path;
  std::optional<std::string_view> last;
  while (!rest.empty()) {
    const std::size_t slash = rest.rfind('/');
    const std::string_view part = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (!part.empty() && part != ".") {
      last = part;
      break;
    }
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

const Row* row_for_path(std::string_view path) {
  auto name = final_component(path);
  if (!name) return nullptr;
  std::size_t dot = name->rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".rs" has none. "a.d.ts" counts as
  // "ts", and "a." yields an empty extension that matches no row.
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  std::string_view extension = name->substr(dot + 1);
  for (const Row& row : kTable) {
    // The pointer refers to the constant table, so it stays valid for the whole run.
    if (row.extension == extension) return &row;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<TreeSitterExtractor> extractor_for_path(const std::filesystem::path& path) {
  const Row* row = row_for_path(path.native());
  if (row == nullptr) return nullptr;
  return std::make_unique<TreeSitterExtractor>(row->language, row->grammar);
}

bool has_extractor_for_path(const std::filesystem::path& path) { return row_for_path(path.native()) != nullptr; }

bool has_extractor_for_name(std::string_view path) { return row_for_path(path) != nullptr; }

FileSymbols file_symbols(const std::filesystem::path& path) {
  auto extractor = extractor_for_path(path);
  if (!extractor) return FileSymbolsUnsupported{};
  auto text = fs::read_regular_file(path);
  if (!text.ok()) return FileSymbolsFailed{text.error()};
  if (!utf8::is_valid(text.value())) {
    return FileSymbolsFailed{"cannot read " + path.string() + ": the file is not valid UTF-8 text"};
  }
  // The language name is copied into a string because the extractor is destroyed on return.
  return FileSymbolsOutlined{std::string(extractor->language_name()), extractor->symbols(text.value())};
}

FileSymbols file_symbols_below(const std::filesystem::path& base, const std::filesystem::path& relative,
                               std::uint64_t limit) {
  auto extractor = extractor_for_path(relative);
  if (!extractor) return FileSymbolsUnsupported{};
  // The joined path serves the messages only; opening takes base and relative separately, so that
  // the links below base can be checked.
  const std::string shown = (base / relative).string();
  platform::FileStream file;
  // The result is an errno value, with 0 for success. ELOOP and EXDEV get their own message
  // because the plain system text would not tell the reader that a link was refused.
  if (const int err = platform::open_file_below(base, relative, file); err != 0) {
    if (err == ELOOP || err == EXDEV)
      return FileSymbolsFailed{"cannot read " + shown + ": a symbolic link now stands on its way, and it is not followed"};
    return FileSymbolsFailed{"cannot read " + shown + ": " + fs::os_error_text(err)};
  }
  std::string text;
  // The text is used only after Read; the other two outcomes return here, so a partly read file is
  // never outlined.
  switch (platform::read_file_up_to(file, limit, text)) {
    case platform::LimitedRead::Read: break;
    case platform::LimitedRead::TooLarge:
      return FileSymbolsFailed{"cannot read " + shown + ": it is larger than " + std::to_string(limit) + " bytes"};
    case platform::LimitedRead::Failed: return FileSymbolsFailed{"cannot read " + shown + ": the read failed"};
  }
  if (!utf8::is_valid(text)) return FileSymbolsFailed{"cannot read " + shown + ": the file is not valid UTF-8 text"};
  return FileSymbolsOutlined{std::string(extractor->language_name()), extractor->symbols(text)};
}

}  // namespace orvek::intel
