/*
 * Builds the per-user paths from environment variables, with one base folder behind both the
 * current and the legacy settings file. The variables are read again on each call and nothing is
 * created or checked on disk.
 */
#include "config/paths.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "base/utf8.hpp"

namespace orvek::config {

namespace {

std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  // The null test must come first, since getenv gives null for an unset variable.
  if (value == nullptr || !utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::filesystem::path config_dir() {
  if (auto v = unicode_env("APPDATA")) return std::filesystem::path(*v);
  if (auto v = unicode_env("XDG_CONFIG_HOME")) return std::filesystem::path(*v);
  if (auto v = unicode_env("HOME")) return std::filesystem::path(*v) / ".config";
  return std::filesystem::path(".");
}

std::filesystem::path app_config_dir() { return config_dir() / kConfigSubdir; }

std::filesystem::path settings_path() { return app_config_dir() / "settings.toml"; }

std::vector<std::filesystem::path> home_folders() {
  std::vector<std::filesystem::path> out;
  // When both variables name the same folder it appears twice; callers must accept duplicates.
  for (const char* name : {"USERPROFILE", "HOME"}) {
    if (auto v = unicode_env(name); v && !v->empty()) out.emplace_back(*v);
  }
  return out;
}

std::filesystem::path legacy_settings_path() { return config_dir() / "vindaro" / "settings.toml"; }

}  // namespace orvek::config
