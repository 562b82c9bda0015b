#pragma once
// Loading a web page in a headless Chromium-family browser and returning the
// document after its scripts have run.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace orvek::host {

// Where a browser is looked for, in order. `ORVEK_BROWSER` (when set and not
// blank) comes first.
std::vector<std::filesystem::path> browser_candidates();

// The first candidate that exists.
std::optional<std::filesystem::path> find_browser();

struct RenderOptions {
  std::chrono::milliseconds timeout{60'000};  // then the browser's whole tree is stopped
  const std::atomic<bool>* cancel = nullptr;
};

// The serialised DOM of an http(s) page, or an error text.
Result<std::string> render_page_text(const std::string& url, const RenderOptions& options = {});

}  // namespace orvek::host
