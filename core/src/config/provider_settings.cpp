/*
 * Converts a provider kind to its settings name and back; matching is exact, so "OpenAI" yields no
 * kind.
 */
#include "config/provider_settings.hpp"

namespace orvek::config {

const char* provider_kind_name(ProviderKind kind) { return kind == ProviderKind::OpenAi ? "openai" : "anthropic"; }

std::optional<ProviderKind> parse_provider_kind(std::string_view text) {
  if (text == "anthropic") return ProviderKind::Anthropic;
  if (text == "openai") return ProviderKind::OpenAi;
  return std::nullopt;
}

}  // namespace orvek::config
