#pragma once
// What kind of document a path names, judged by its extension alone.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvek::documents {

enum class DocKind : std::uint8_t { Text = 0, Word = 1, Excel = 2, PowerPoint = 3, Pdf = 4, Rtf = 5, Unknown = 6 };

// The text after the last "." of the final component, ASCII-lower-cased.
// None for a component without a ".", one whose only "." leads (".env"),
// "..", and an extension that is not valid UTF-8.
std::optional<std::string> lower_extension(const std::filesystem::path& path);

// The kind by extension; never touches the file.
DocKind doc_kind_from_path(const std::filesystem::path& path);

}  // namespace orvek::documents
