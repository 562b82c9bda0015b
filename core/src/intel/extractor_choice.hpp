#pragma once
// Which extractor a source file gets (by its name alone) and the one-call
// outline of a file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "intel/symbols.hpp"
#include "intel/treesitter.hpp"

namespace orvek::intel {

// The extension table: "rs", "ts"/"mts"/"cts", "tsx", "js"/"jsx"/"mjs"/"cjs",
// "py"/"pyw", compared case-sensitively. Never touches the file system.
std::unique_ptr<TreeSitterExtractor> extractor_for_path(const std::filesystem::path& path);
// The same question without making the extractor.
bool has_extractor_for_path(const std::filesystem::path& path);
// The same for a path held as text.
bool has_extractor_for_name(std::string_view path);

// The outcome of outlining one file.
struct FileSymbolsUnsupported {};  // no extractor for the name; the file was not opened
struct FileSymbolsFailed {
  std::string error;  // the reader's error text
};
struct FileSymbolsOutlined {
  std::string language;
  std::vector<Symbol> symbols;
};
using FileSymbols = std::variant<FileSymbolsUnsupported, FileSymbolsFailed, FileSymbolsOutlined>;

// Reads the whole file as UTF-8 (invalid UTF-8 is a failure) and outlines it.
FileSymbols file_symbols(const std::filesystem::path& path);

// The same for a project's file: `relative` below `base`, a path whose links
// were resolved already (a walked file, a checked path in its canonical
// form), read with no link followed, so one put on the way since leads
// nowhere; at most `limit` bytes (a larger file is a failure).
FileSymbols file_symbols_below(const std::filesystem::path& base, const std::filesystem::path& relative,
                               std::uint64_t limit);

}  // namespace orvek::intel
