#pragma once
// Requests to Google's REST interfaces with the user's access token: reads,
// JSON sends, the judgement of a reply, and the encoding of address values.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "net/request.hpp"

namespace orvek::connectors {

// Google's API host, or ORVEK_GOOGLE_API_BASE for tests (https, or http on
// this machine only; anything else is ignored).
std::string google_api_base();
std::string drive_api_base();   // .../drive/v3
std::string drive_upload_base();  // .../upload/drive/v3
std::string gmail_api_base();   // .../gmail/v1/users/me

Result<JsonValue> google_get(const std::string& token, const std::string& url);
Result<JsonValue> google_send(const std::string& token, const std::string& method, const std::string& url,
                              const std::string& body);
// Google's error object as the text the agent sees; none when not an error.
std::optional<std::string> google_error_text(const JsonValue& reply);

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode(std::string_view text);

// One request with the bearer token (kept off the command line); the raw
// body, or the client's start failure / "could not reach Google".
Result<std::string> google_raw(const std::string& token, net::Request request);
// The judgement of a body that should be JSON.
Result<JsonValue> judge_google_reply(const std::string& body);

}  // namespace orvek::connectors
