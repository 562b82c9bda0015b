#pragma once
// Provider entries of the settings: the active entry, presets, the managed
// service's sentinel and the lookup of the API key to send.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/model_catalog.hpp"  // is_managed_base, is_managed_model_id
#include "config/provider_settings.hpp"

namespace orvek::config {

struct Settings;

// Every managed access token starts with this text.
inline constexpr std::string_view kAccessTokenPrefix = "orvek_live_";

// The entry named by `active_provider` (exact byte match), or nullptr.
const ProviderSettings* active_provider_settings(const Settings& settings);
ProviderSettings* active_provider_settings(Settings& settings);

// The managed build model, given to managed entries whose model is not a managed one.
std::string default_managed_model();

// A new entry for "zai", "kimi", "orvek", "openai" or "anthropic"; none otherwise.
std::optional<ProviderSettings> provider_preset(std::string_view key);

// Where a key candidate came from.
struct SettingsKey {
  bool operator==(const SettingsKey&) const = default;
};
struct EnvironmentVariable {
  bool operator==(const EnvironmentVariable&) const = default;
};
struct EnvFile {
  std::filesystem::path path;
  bool operator==(const EnvFile&) const = default;
};
using KeySource = std::variant<SettingsKey, EnvironmentVariable, EnvFile>;

struct KeyCandidate {
  std::string key;
  KeySource source;
  bool operator==(const KeyCandidate&) const = default;
};

// "Settings", "$ORVEK_API_KEY" or the .env file's path.
std::string describe_key_source(const KeySource& source);

// The ORVEK_API_KEY value of one .env text, if it has a non-empty one.
std::optional<std::string> env_file_key(std::string_view text);

// The entry's own key, ORVEK_API_KEY, then the first .env file (current
// folder, else the configuration folder) that holds a key: at most three.
std::vector<KeyCandidate> api_key_candidates(const ProviderSettings& entry);

// The managed access-token form: the prefix, then only ASCII letters and
// digits, at least 28 bytes in all (blanks around it ignored).
bool looks_like_access_token(std::string_view text);

// The key to send: another provider's key as stored; for the managed service
// the first candidate in access-token form, trimmed, else empty.
std::string resolve_api_key(const ProviderSettings& entry);

// Why the managed service cannot be used yet, or none.
std::optional<std::string> managed_sign_in_problem(const ProviderSettings& entry);

}  // namespace orvek::config
