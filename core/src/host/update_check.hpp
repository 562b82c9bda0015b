#pragma once
// Finding out whether a newer release exists on the download site.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::host {

// The running program's own version.
inline constexpr const char* kCurrentVersion = "0.1.23";
// The platform part of release archive names.
inline constexpr const char* kReleasePlatform = "x86_64-unknown-linux-gnu";

struct UpdateInfo {
  std::string latest;         // as written in the manifest
  std::string archive_url;
  std::string checksums_url;
  std::string archive;        // the archive's file name
  bool newer = false;         // latest is higher than the running version
  bool archive_listed = false;  // files.json names the archive (or could not be fetched)
};

// ORVEK_DOWNLOAD_URL when set and not blank, else the built-in site; no trailing "/".
std::string download_base();

// "orvek-code-{version}-{platform}.tar.gz".
std::string archive_name(std::string_view version);

// A plain HTTP GET, redirects followed (10 s to connect, 30 s in all); an
// error status fails like no answer at all.
Result<std::string> curl_get_text(const std::string& url);

Result<UpdateInfo> fetch_update_info();

// The manifest's "version" string, read textually at the first occurrence of the key.
Result<std::string> manifest_version(std::string_view manifest);

std::vector<std::uint64_t> parse_version(std::string_view text);
bool version_newer(std::string_view a, std::string_view b);

}  // namespace orvek::host
