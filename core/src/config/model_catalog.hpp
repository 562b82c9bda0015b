#pragma once
// What the system knows about models before it asks one: the managed
// service's catalogue and voices, output limits, context windows, prices and
// display names. Token counts themselves only ever come from provider replies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/provider_settings.hpp"
#include "config/service_hosts.hpp"

namespace orvek::config {

struct ModelPrices {
  double input_per_mtok = 0;
  double output_per_mtok = 0;
  double cache_read_factor = 0;   // multiple of the input price
  double cache_write_factor = 0;  // multiple of the input price
  bool operator==(const ModelPrices&) const = default;
};

struct ManagedModel {
  const char* id;
  const char* name;
  const char* description;
  std::uint64_t context_window;
  std::uint64_t max_output_tokens;
  ModelPrices prices;
};

struct ManagedVoice {
  const char* id;
  const char* label;
  const char* language;
  const char* locale;
};

// The constant tables, in their fixed order.
const std::vector<ManagedModel>& managed_models();
const std::vector<ManagedVoice>& managed_voices();

// The identity text every system prompt to the managed service carries.
extern const std::string_view kManagedIdentityText;

// The built-in managed API base (https, path "/v1").
inline constexpr std::string_view kBuiltInManagedApiBase = config::kServiceApiBase;

// Whether a base URL is the managed sentinel: trimmed, ASCII case ignored.
bool is_managed_base(std::string_view base_url);
// Whether a model text names a catalogue model: trimmed, ASCII case ignored.
bool is_managed_model_id(std::string_view model);

// The catalogue ids, in order; built once and shared.
const std::vector<std::string>& managed_model_ids();
std::vector<std::string> models_for_provider(const config::ProviderSettings& provider);
std::optional<ManagedVoice> find_managed_voice(std::string_view name_or_id);
// `base_url` is the entry's own, before endpoint resolution.
std::uint64_t max_output_tokens(std::string_view base_url, std::string_view model);
std::optional<std::string> compose_system_prompt(std::string_view base_url,
                                                 const std::optional<std::string>& system);
std::string model_display_name(std::string_view model);
std::optional<ModelPrices> model_prices(std::string_view model);
std::uint64_t context_window(std::string_view model);

}  // namespace orvek::config
