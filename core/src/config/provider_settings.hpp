#pragma once
// One provider entry of the settings.
#include <optional>
#include <string>
#include <string_view>

namespace orvek::config {

// The wire format of a provider: Anthropic Messages or OpenAI Chat Completions.
enum class ProviderKind { Anthropic, OpenAi };

// "anthropic" / "openai"
const char* provider_kind_name(ProviderKind kind);
std::optional<ProviderKind> parse_provider_kind(std::string_view text);

// The base URL that marks the maker's managed service.
inline constexpr const char* kManagedBaseUrl = "orvek://managed";

struct ProviderSettings {
  ProviderKind kind = ProviderKind::Anthropic;
  std::string base_url;
  std::string api_key;  // a secret: never logged or shown in full
  std::string model;
  bool operator==(const ProviderSettings&) const = default;
};

inline bool is_managed(const ProviderSettings& p) { return p.base_url == kManagedBaseUrl; }

}  // namespace orvek::config
