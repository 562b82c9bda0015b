#pragma once
// The Settings screen's edit texts and its Save: the details, the two budget
// caps and the blocked command patterns are edited as text and reach the
// settings only when the user saves.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"

namespace orvek::desktop {

inline constexpr const char* kSettingsTitle = "Settings";
inline constexpr const char* kSettingsNote =
    "Stored per-user in your config directory (never in the project), because it holds API keys.";

// A budget cap as typed: blanks around it and any leading "$" ignored; a
// number greater than zero is the cap, anything else (blank, not a number,
// "12,5", 0, negative) is no cap.
std::optional<double> parse_money_limit(std::string_view text);

// One pattern per line, each trimmed; blank lines dropped, order and
// duplicates kept.
std::vector<std::string> split_patterns(std::string_view text);

// "💾 Save" (and Ctrl+S on the screen): copies the edit texts into the
// settings and writes them; `settings_save_status` says where to, or why not.
// True when the file was written.
bool save_settings_screen(App& app);

// What Save would store that the settings file does not hold yet, by the
// screen's sections in their order ("Your details", "Budget", "Policy",
// "Providers"); empty when there is nothing to save. The layout and the Work
// folder are saved as they change and never count.
std::vector<std::string> unsaved_settings(const App& app);
// The question of the window's close while some are unsaved.
std::string unsaved_settings_question(const std::vector<std::string>& sections);

// Every edit on the screen: a "Saved to …" line no longer tells the truth.
void settings_edited(App& app);

// What the Settings screen asks of the rest of the program: the save, the
// sign-in jobs, the update check, the browser and the provider list's
// changes, which reach the account and the running conversation.
struct SettingsActions {
  virtual ~SettingsActions() = default;
  // Every edit on the screen, after it is made.
  virtual void edited() = 0;
  virtual void save() = 0;
  virtual void set_ask_permission(bool on) = 0;
  virtual void reset_patterns() = 0;
  virtual void sign_out() = 0;
  virtual void password_sign_in() = 0;
  virtual void device_sign_in() = 0;
  virtual void open_email_form() = 0;
  virtual void close_email_form() = 0;
  virtual void open_url(const std::string& url) = 0;
  virtual void add_provider() = 0;
  virtual void remove_provider(const std::string& name) = 0;
  virtual void set_active_provider(const std::string& name) = 0;
  virtual void check_updates() = 0;
};

// The Settings screen's actions as the operations above carry them out on the App.
class AppSettingsActions final : public SettingsActions {
 public:
  explicit AppSettingsActions(App& app) : app_(app) {}
  void edited() override { settings_edited(app_); }
  void save() override { save_settings_screen(app_); }
  void set_ask_permission(bool on) override;
  void reset_patterns() override;
  void sign_out() override;
  void password_sign_in() override;
  void device_sign_in() override;
  void open_email_form() override;
  void close_email_form() override;
  void open_url(const std::string& url) override {
    if (app_.hooks.open_url) app_.hooks.open_url(url);
  }
  void add_provider() override;
  void remove_provider(const std::string& name) override;
  void set_active_provider(const std::string& name) override;
  void check_updates() override;

 private:
  App& app_;
};

// Beside a budget field whose text is not blank but sets no cap (not a
// number, or not above 0), so nobody believes a cap is set; none otherwise.
std::optional<std::string> budget_text_note(std::string_view text);

}  // namespace orvek::desktop
