#pragma once
// File services of the self-update: the install folder, leftovers of the last
// update, the unpacked archive, the checksum list and the installed-version record.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orvek::update {

// The programs an update replaces, in order.
inline constexpr const char* kProgramNames[] = {"orvek-ziru", "orvek-code-ui"};

// The folder of the running program.
Result<std::filesystem::path> current_exe_dir();

// Deletes "<program>.old" for each program in `dir` (the install folder when
// empty); failures are ignored.
void remove_update_leftovers(const std::filesystem::path& dir = {});

// First regular file (links followed) named exactly `name` in the tree, in
// listing order; folders are searched, never returned.
std::optional<std::filesystem::path> find_file_recursive(const std::filesystem::path& folder, std::string_view name);

// The digest written for `name` in a SHA256SUMS text, as written.
std::optional<std::string> checksum_for_file(std::string_view sums, std::string_view name);

// 64 lower-case hex characters, from sha256sum or shasum.
Result<std::string> sha256_for_update(const std::filesystem::path& file);

// The record of the installed version: a small file in the configuration
// folder, written by installers. Overwritten only when it already exists.
std::filesystem::path installed_version_path();
void record_installed_version(std::string_view version,
                              const std::filesystem::path& record = installed_version_path());

// https, or http to a loopback host (local test sites).
bool download_base_allowed(std::string_view base);

}  // namespace orvek::update
