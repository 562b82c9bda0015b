/*
 * Asks the download site for its latest release and compares that with the running version.
 * fetch_update_info drives the rest: it picks the base address, downloads latest.json, takes the
 * version out of it and builds the archive name and addresses from that version. Failing to get
 * the manifest or its version ends the check with an error, while a failed files.json does not.
 */
#include "host/update_check.hpp"

#include <charconv>
#include <chrono>
#include <cstdlib>

#include "base/utf8.hpp"
#include "config/service_hosts.hpp"
#include "net/client.hpp"

namespace orvek::host {

namespace {
constexpr std::string_view kBuiltInDownloadSite = config::kServiceDownloadSite;
}  // namespace

std::string download_base() {
  std::string base(kBuiltInDownloadSite);
  if (const char* value = std::getenv("ORVEK_DOWNLOAD_URL");
      value && utf8::is_valid(value) && !utf8::trim(value).empty()) {
    base = value;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string archive_name(std::string_view version) {
  return "orvek-code-" + std::string(version) + "-" + kReleasePlatform + ".tar.gz";
}

Result<std::string> curl_get_text(const std::string& url) {
  net::Request request;
  request.url = url;
  request.follow_redirects = true;
  request.connect_timeout = std::chrono::seconds(10);
  request.max_time = std::chrono::seconds(30);
  auto out = net::fetch(request);
  if (!out.ok()) return std::move(out).take_error();
  // An error status is as good as no answer: its page is not the file asked for.
  if (!out->transferred() || out->status >= 400) return make_error("could not reach " + url);
  return utf8::decode_lossy(out->body);
}

Result<std::string> manifest_version(std::string_view manifest) {
  const Error missing = make_error("the release manifest had no version");
  const auto key = manifest.find("\"version\"");
  if (key == std::string_view::npos) return missing;
  // The 9 is the length of the key with both its quotes, so `rest` begins just after the closing
  // one.
  std::string_view rest = utf8::trim_start(manifest.substr(key + 9));
  if (rest.empty() || rest.front() != ':') return missing;
  rest = utf8::trim_start(rest.substr(1));
  if (rest.empty() || rest.front() != '"') return missing;
  rest.remove_prefix(1);
  const auto close = rest.find('"');
  if (close == std::string_view::npos) return missing;
  return std::string(rest.substr(0, close));
}

Result<UpdateInfo> fetch_update_info() {
  const std::string base = download_base();
  auto manifest = curl_get_text(base + "/latest.json");
  if (!manifest.ok()) return std::move(manifest).take_error();
  auto version = manifest_version(manifest.value());
  if (!version.ok()) return std::move(version).take_error();

  UpdateInfo info;
  info.latest = version.value();
  info.archive = archive_name(info.latest);
  auto files = curl_get_text(base + "/" + info.latest + "/files.json");
  // `files` is only searched when it was fetched; a failed fetch leaves the flag true instead of
  // ending the check.
  info.archive_listed = !files.ok() || files->find(info.archive) != std::string::npos;
  info.newer = version_newer(info.latest, kCurrentVersion);
  info.archive_url = base + "/" + info.latest + "/" + info.archive;
  info.checksums_url = base + "/" + info.latest + "/SHA256SUMS";
  return info;
}

// The result holds at least one number: empty text gives {0}.
std::vector<std::uint64_t> parse_version(std::string_view text) {
  text = utf8::trim(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // Cuts a pre-release or build suffix, so "v1.2.3-rc1" gives {1, 2, 3}, the same as "1.2.3".
  text = text.substr(0, text.find_first_of("-+"));
  std::vector<std::uint64_t> numbers;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    std::uint64_t n = 0;
    const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    // A piece that is empty, holds a non-digit or overflows 64 bits counts as 0 and keeps its
    // place: "1.x.3" gives {1, 0, 3}.
    numbers.push_back(ec == std::errc() && ptr == piece.data() + piece.size() && !piece.empty() ? n : 0);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return numbers;
}

bool version_newer(std::string_view a, std::string_view b) {
  const auto x = parse_version(a);
  const auto y = parse_version(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    // The shorter version is padded with zeros, so "1.2" and "1.2.0" are equal and neither is
    // newer.
    const std::uint64_t p = i < x.size() ? x[i] : 0;
    const std::uint64_t q = i < y.size() ? y[i] : 0;
    // The first difference decides, compared as numbers: "0.1.23" is newer than "0.1.9" because 23
    // > 9, though as text it would sort lower.
    if (p != q) return p > q;
  }
  return false;
}

}  // namespace orvek::host
