#pragma once
// `symbols`: the structural outline of one file, or of every supported file
// of a project.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "intel/symbols.hpp"

namespace orvek::console {

// One file block: "<heading> [<language>]", a line per symbol, an empty line.
void print_file_symbols(std::string_view heading, std::string_view language,
                        const std::vector<intel::Symbol>& symbols, std::ostream& out);

// Files above this many bytes are left out of a folder listing.
inline constexpr std::uintmax_t kSymbolsFileLimit = 1'500'000;

// A regular file is outlined alone; a folder, a symbolic link or a path whose
// metadata cannot be read lists the whole project holding it.
Status symbols_command(const std::filesystem::path& path, std::ostream& out);

}  // namespace orvek::console
