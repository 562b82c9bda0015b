#pragma once
// Packing the parts of an Office document into its zip archive. The writers
// build every part as text in memory; the archive is made in memory too and
// only then replaces the target in one step, so a failed write leaves an
// existing document as it was and nothing half-written beside it.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace orvek::documents {

// One part of a package: its entry name (a zip path with "/" separators and
// no leading slash) and its UTF-8 content.
struct PackagePart {
  std::string name;
  std::string content;
};

// The archive's bytes, the entries in list order (so "[Content_Types].xml",
// which office programs look for first, leads when it leads the list).
Result<std::string> zip_package(const std::vector<PackagePart>& parts);

// The archive written over `target` (a temporary file in the same folder,
// then a rename); missing parent folders are created. Errors read
// "could not write the document: <reason>".
Status write_zip_package(const std::filesystem::path& target, const std::vector<PackagePart>& parts);

// Writes finished document bytes over `target` the same way.
Status write_document_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace orvek::documents
