#pragma once
// Where the per-user configuration lives.
#include <filesystem>
#include <vector>

namespace orvek::config {

// The system's own folder name inside the configuration folder.
inline constexpr const char* kConfigSubdir = "orvek-ziru";

// The per-user configuration folder: APPDATA, else XDG_CONFIG_HOME, else
// HOME/.config, else ".". A variable whose value is not valid UTF-8 counts as
// unset; one set to the empty text counts as set (paths then resolve against
// the current folder). Never fails.
std::filesystem::path config_dir();

// config_dir()/orvek-ziru: the system's folder for per-user files.
std::filesystem::path app_config_dir();

// config_dir()/orvek-ziru/settings.toml
std::filesystem::path settings_path();

// The user's home folder as USERPROFILE and HOME name it (each that is set,
// not empty and valid UTF-8), in that order.
std::vector<std::filesystem::path> home_folders();

// config_dir()/vindaro/settings.toml: an older location, only ever read.
std::filesystem::path legacy_settings_path();

}  // namespace orvek::config
