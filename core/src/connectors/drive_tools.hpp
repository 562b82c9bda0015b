#pragma once
// The Drive tools: search by name, read a file (Google editor files exported
// as text, text files as they are, anything else saved to disk), and upload a
// file of the workspace.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace orvek::connectors {

Result<std::string> drive_search_tool(const std::string& account_key, const std::string& query,
                                      std::size_t max_results);

// `save_as`: where to write the content (already resolved by the caller,
// inside `download_dir`); without it binary content goes to `download_dir`
// (the project folder) under a cleaned name. Either is written beneath
// `download_dir`, never through a link that leads out of it.
Result<std::string> drive_read_tool(const std::string& account_key, const std::string& file_id,
                                    const std::optional<std::filesystem::path>& save_as,
                                    const std::filesystem::path& download_dir);

Result<std::string> drive_save_tool(const std::string& account_key, const std::filesystem::path& path,
                                    const std::optional<std::string>& name, const std::optional<std::string>& folder);

std::string drive_kind_label(const std::string& mime_type);
std::string upload_content_type(const std::filesystem::path& path);
std::string download_file_name(const std::string& drive_name, const std::string& extension);
std::string upload_default_name(const std::filesystem::path& path);

}  // namespace orvek::connectors
