#pragma once
// The per-user settings file: its records, the all-or-nothing reader and the
// writer of its fixed layout.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "config/policy.hpp"
#include "config/provider_settings.hpp"

namespace orvek::config {

struct UserInfo {
  std::optional<std::string> name;
  std::optional<std::string> email;
  bool operator==(const UserInfo&) const = default;
};

// Spending caps in US dollars; absent means no limit.
struct Budget {
  std::optional<double> session_limit{};
  std::optional<double> daily_limit{};
  bool operator==(const Budget&) const = default;
};

// The desktop program's panel layout.
struct LayoutPrefs {
  bool explorer_open = true;
  bool chat_open = true;
  float chat_width = 0;
  float compose_height = 0;
  bool operator==(const LayoutPrefs&) const = default;
};

// The user's own mail account, reached over IMAP and SMTP.
struct MailSettings {
  std::string imap_url;  // imaps://host[:port]
  std::string smtp_url;  // smtps://host:465, or smtp://host:587 (STARTTLS)
  std::string username;
  std::string password;  // a secret: only ever handed to the transfer through a pipe
  std::string from;      // the sender address
  bool operator==(const MailSettings&) const = default;
};

struct Settings {
  UserInfo user;
  std::optional<std::string> active_provider;
  std::map<std::string, ProviderSettings> providers;  // byte order of the name
  std::vector<std::string> recent_projects;           // most recent first
  Budget budget;
  Policy policy;
  // Whether commands, git, installs and apps ask first; on unless the file
  // turns it off.
  bool ask_permission = true;
  std::optional<std::string> work_folder;
  std::vector<std::string> work_recents;
  LayoutPrefs layout;
  std::optional<MailSettings> mail;
  bool operator==(const Settings&) const = default;
};

inline constexpr std::size_t kMaxRecent = 12;

// Reads a settings file. Anything that does not fit (unreadable, not UTF-8,
// not TOML, a value of the wrong kind) yields the default Settings. Managed
// entries whose model is not a managed model id get the build model.
Settings read_settings_file(const std::filesystem::path& path);

// The outcome of reading a settings file, for callers that tell the user.
struct SettingsRead {
  Settings settings;
  bool found = false;                  // a file was there
  std::optional<std::string> problem;  // why an existing file was not usable
};
SettingsRead read_settings_file_checked(const std::filesystem::path& path);

// Loads from settings_path(), else from the older path while the new one has no file.
Settings load_settings();

struct SettingsLoad {
  Settings settings;
  std::filesystem::path source;       // the file that was consulted
  std::optional<std::string> problem;  // why an existing file was not usable
  // Where an unusable file at the settings path was moved, so that the next
  // save does not destroy it.
  std::optional<std::filesystem::path> moved_aside;
};
SettingsLoad load_settings_checked();

// The exact text the writer produces.
Result<std::string> render_settings(const Settings& settings);

// Writes settings_path() (atomically, 0600, folder 0700).
Status save_settings(const Settings& settings);
// Writes `path` the same way. An existing file there that cannot be read as
// settings is first moved aside.
Status write_settings_file(const std::filesystem::path& path, const Settings& settings);
// The same, for a caller that has just read the file itself (to join its
// changes with the file's): `prior` is that read, so the file is not read
// and parsed a second time to tell whether it must be moved aside.
Status write_settings_file(const std::filesystem::path& path, const Settings& settings, const SettingsRead& prior);

// Puts `path` at the front of `list`, dropping entries equal to it ignoring
// (Unicode) letter case, and keeps at most 12 entries.
void push_recent(std::vector<std::string>& list, const std::filesystem::path& path);

}  // namespace orvek::config
