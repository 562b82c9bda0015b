#pragma once
// Where a model request goes: the address really contacted, the request URL
// and header lines of each wire format, whether an endpoint is a local model
// server, and keeping the managed service's internal base out of user texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/provider_settings.hpp"
#include "net/request.hpp"

namespace orvek::provider {

using config::ProviderKind;

struct ProviderEndpoint {
  std::string base_url;
  std::string api_key;  // a secret: only ever handed to curl through a pipe
  ProviderKind kind = ProviderKind::Anthropic;
  bool operator==(const ProviderEndpoint&) const = default;
};

// Header lines, names lower case, in the order they are sent.
using net::Headers;

inline constexpr std::string_view kNoApiKeyMessage = "no API key configured for this provider";

// The managed sentinel becomes ORVEK_API_BASE (read afresh each call) or the
// built-in managed base; any other base comes back untouched.
std::string resolve_api_base(std::string_view base_url);
ProviderEndpoint resolve_endpoint(const ProviderEndpoint& endpoint);
std::string request_url(ProviderKind kind, std::string_view base_url);
Headers request_headers(ProviderKind kind, std::string_view api_key);
// The host of a base URL: trimmed, lower case, without scheme, port or
// brackets ("::1" for "http://[::1]:80").
std::string url_host(std::string_view base_url);
bool is_local_endpoint(std::string_view base_url);
// OpenAI's own API, whose current models want "max_completion_tokens".
bool is_openai_host(std::string_view base_url);
// Asks a local server's "/props" for its context size; none on any failure.
std::optional<std::uint64_t> probe_local_context_window(const ProviderEndpoint& endpoint);
// The URL the probe asks (exposed for tests).
std::string props_url(std::string_view base_url);
std::string redact_managed_base(std::string_view text);

}  // namespace orvek::provider
