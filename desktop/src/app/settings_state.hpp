#pragma once
// The Settings screen: the edit texts of the form, which reach the settings
// only through Save, what the settings file held when this program last read
// or wrote it, the update check, and the account section with its sign-in.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/channel.hpp"
#include "config/settings.hpp"
#include "host/update_check.hpp"
#include "provider/signin.hpp"

namespace orvek::desktop {

// The update check's one result: what the release says, or why it failed.
using UpdateCheckResult = std::variant<host::UpdateInfo, std::string>;

struct SettingsScreen {
  std::string name_text, email_text;
  std::string session_limit_text, daily_limit_text;
  std::string patterns_text;
  std::string new_provider_name;
  std::string new_provider_kind = "orvek";
  std::string new_provider_error;  // why the last "Add" added nothing
  std::string save_status;
  // What this program last read from or wrote to the settings file; a save
  // keeps the file's values wherever the settings still equal this.
  config::Settings settings_on_disk;
  std::optional<Receiver<UpdateCheckResult>> update_rx;
  std::string update_status;
};

// Progress of a managed-service sign-in.
struct SignInDevice {
  std::string code;
  std::string address;
};
struct SignInDone {
  provider::SignedIn reply;
};
struct SignInFailed {
  std::string text;
};
using SignInUpdate = std::variant<SignInDevice, SignInDone, SignInFailed>;

struct AccountState {
  std::optional<Receiver<SignInUpdate>> sign_in_rx;
  std::string status;
  std::string email_text, password_text;
  std::optional<std::pair<std::string, std::string>> pending_device;  // the code and its address
  std::optional<provider::Account> signed_in;
  bool email_form_open = false;
  // What the stored keys, ORVEK_API_KEY and the .env files say about the
  // managed service. Finding it reads those files, so refresh_account works
  // it out when something that changes it happens, not on every repaint.
  std::optional<std::string> token;                         // the first managed entry's usable token
  std::map<std::string, std::string> managed_key_problems;  // by entry name: why it is not activated
};

}  // namespace orvek::desktop
