#pragma once
// A background app's local web address: spotting it in the app's output and
// waiting until it answers.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvek::process {

// The first http(s) address on localhost, 127.0.0.1 or 0.0.0.0 in the text,
// trailing punctuation dropped and 0.0.0.0 shown as localhost.
std::optional<std::string> find_local_url(std::string_view text);

// Asks the URL with curl until it answers with any HTTP status or `limit_secs`
// have passed. Only http:// and https:// URLs are asked. Setting `cancel`
// ends the wait early.
std::string wait_for_url(const std::string& url, std::uint64_t limit_secs,
                         const std::atomic<bool>* cancel = nullptr);

}  // namespace orvek::process
