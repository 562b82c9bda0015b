#pragma once
// The web tools: fetching a page, searching the web, checking a rendered
// page against expected texts and numbers, opening a page in the user's
// browser and waiting for a local server. Every answer is a text for the model.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "host/page_checks.hpp"

namespace orvek::tools {

// One numeric target of check_page: the on-page label and optional bounds.
using MeasureTarget = host::NumericExpectation;

struct WebToolOptions {
  const std::atomic<bool>* cancel = nullptr;
  std::uint32_t fetch_limit_secs = 30;                  // curl's --max-time for page fetches
  std::chrono::milliseconds render_timeout{60'000};     // the headless browser's whole run
  std::uint64_t http_check_limit_secs = 30;
};

// The body of an http(s) URL (redirects followed, markup kept, capped), or
// "error: ..." when the URL is refused or the transfer fails. An HTTP error
// status is no failure: its page comes back like any other.
std::string http_get_text(const std::string& url, const WebToolOptions& options = {});

// The text without tags, white-space runs as one blank, trimmed. Entities and
// script contents are left as written.
std::string html_to_plain_text(std::string_view text);

// The well-formed items of a `measure` argument (objects with a non-blank
// string label; numeric min/max taken, anything else ignored).
std::vector<MeasureTarget> measure_targets(const JsonValue& measure);

// Tool handlers; `input` is the call's argument object.
std::string http_get(const std::filesystem::path& project_root, const JsonValue& input,
                     const WebToolOptions& options = {});
std::string web_search(const JsonValue& input, const WebToolOptions& options = {});
std::string check_page(const std::filesystem::path& project_root, const JsonValue& input,
                       const WebToolOptions& options = {});
std::string open_url(const JsonValue& input);
std::string http_check(const JsonValue& input, const WebToolOptions& options = {});

}  // namespace orvek::tools
