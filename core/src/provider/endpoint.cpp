/*
 * Turns a configured provider address into what a model request is sent to, and judges addresses
 * by their host. Callers run resolve_endpoint first and build the URL and headers from its result,
 * because the managed base is a placeholder and not an address to contact. The tests for a local
 * or OpenAI host go through url_host, so scheme, port, path and letter case do not sway them. No
 * state is kept between calls.
 */
#include "provider/endpoint.hpp"

#include <cstdlib>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "config/model_catalog.hpp"
#include "net/client.hpp"
#include "provider/json_path.hpp"

namespace orvek::provider {

namespace {

// The result is a view into the argument and must not outlive it.
std::string_view strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// One to three ASCII digits; an empty part, as in "127..0.1", fails.
bool is_digits(std::string_view part) {
  if (part.empty() || part.size() > 3) return false;
  for (char c : part)
    if (c < '0' || c > '9') return false;
  return true;
}

// Asks for four numeric parts, so a name such as "127.example.com" is not taken for loopback. A
// trailing dot yields an empty fifth part and fails as well.
bool is_loopback_v4(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 4) return false;
  for (std::string_view p : parts)
    if (!is_digits(p)) return false;
  return parts[0] == "127";
}

}  // namespace

std::string resolve_api_base(std::string_view base_url) {
  if (!config::is_managed_base(base_url)) return std::string(base_url);
  // A value that is blank or not valid UTF-8 counts as unset and falls through to the built-in
  // base.
  if (const char* env = std::getenv("ORVEK_API_BASE"); env && utf8::is_valid(env)) {
    std::string_view value = utf8::trim(env);
    if (!value.empty()) return std::string(strip_trailing_slashes(value));
  }
  return std::string(config::kBuiltInManagedApiBase);
}

ProviderEndpoint resolve_endpoint(const ProviderEndpoint& endpoint) {
  ProviderEndpoint out;
  out.base_url = resolve_api_base(endpoint.base_url);
  out.api_key = endpoint.api_key;
  // Tested on the configured address, since out.base_url is already resolved here. A managed
  // endpoint speaks the OpenAI format whatever kind is configured.
  out.kind = config::is_managed_base(endpoint.base_url) ? ProviderKind::OpenAi : endpoint.kind;
  return out;
}

std::string request_url(ProviderKind kind, std::string_view base_url) {
  std::string url(strip_trailing_slashes(base_url));
  // An OpenAI base brings its own version path, an Anthropic one does not: a base ending in "/v1/"
  // gives "/v1/chat/completions".
  url += kind == ProviderKind::Anthropic ? "/v1/messages" : "/chat/completions";
  return url;
}

Headers request_headers(ProviderKind kind, std::string_view api_key) {
  Headers headers{{"content-type", "application/json"}};
  // With a blank key no key header goes out, which is how a local server without a key is asked.
  if (utf8::trim(api_key).empty()) return headers;
  if (kind == ProviderKind::OpenAi) {
    headers.emplace_back("authorization", "Bearer " + std::string(api_key));
  } else {
    headers.emplace_back("x-api-key", std::string(api_key));
    headers.emplace_back("anthropic-version", "2023-06-01");
  }
  return headers;
}

std::string url_host(std::string_view base_url) {
  std::string text = utf8::ascii_lower(utf8::trim(base_url));
  std::string_view rest = text;
  // The scheme goes first; otherwise the search for the path's '/' would stop at the slashes of
  // "://".
  if (std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest = rest.substr(scheme + 3);
  std::string_view authority = rest.substr(0, rest.find('/'));
  std::string_view host;
  // An IPv6 address holds colons itself, so it is cut at the bracket: "[::1]:80" gives "::1",
  // where a cut at the first ':' would leave "[".
  if (!authority.empty() && authority.front() == '[') {
    std::string_view inner = authority.substr(1);
    host = inner.substr(0, inner.find(']'));
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return std::string(host);
}

bool is_local_endpoint(std::string_view base_url) {
  const std::string host = url_host(base_url);
  // The dot in ".localhost" keeps a name like "mylocalhost" from matching.
  return host == "localhost" || host.ends_with(".localhost") || host == "0.0.0.0" || host == "::1" ||
         is_loopback_v4(host);
}

bool is_openai_host(std::string_view base_url) {
  const std::string host = url_host(base_url);
  return host == "api.openai.com" || host.ends_with(".openai.com");
}

std::string props_url(std::string_view base_url) {
  std::string_view base = strip_trailing_slashes(base_url);
  if (base.ends_with("/v1")) base.remove_suffix(3);
  return std::string(base) + "/props";
}

std::optional<std::uint64_t> probe_local_context_window(const ProviderEndpoint& endpoint) {
  if (!is_local_endpoint(endpoint.base_url)) return std::nullopt;
  net::Request request;
  request.url = props_url(endpoint.base_url);
  request.max_time = std::chrono::seconds(3);
  request.deadline = std::chrono::seconds(10);  // curl's own limit is 3 s; this only guards a stuck curl
  // The body is read whatever the status or exit: a server that answers
  // anything with the size in it is believed.
  auto output = net::fetch(request);
  if (!output.ok()) return std::nullopt;
  auto parsed = json::parse_value(output.value().body);
  if (!parsed.ok()) return std::nullopt;
  auto n_ctx = count_at(parsed.value(), "/default_generation_settings/n_ctx");
  // A size of 0 is reported as unknown, so a caller does not get an empty window.
  if (n_ctx && *n_ctx != 0) return n_ctx;
  return std::nullopt;
}

std::string redact_managed_base(std::string_view text) {
  constexpr std::string_view kSentinel = "orvek://managed";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= kSentinel.size() &&
        utf8::equals_ignore_ascii_case(text.substr(i, kSentinel.size()), kSentinel)) {
      out += "the Orvek model service";
      i += kSentinel.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace orvek::provider
