/*
 * Turns the Settings screen's edit texts into settings, saves them and tells which sections still
 * differ from the file. Save parses the texts into app.conversation.settings and then has the
 * settings store write them; unsaved_settings runs the same parsers without changing anything, so
 * both agree on what a text means. Tool blocks, the permission question and the providers are not
 * parsed from text here: they are compared directly in the live settings.
 */
#include "app/settings_form.hpp"

#include <charconv>
#include <cmath>

#include "app/account_jobs.hpp"
#include "app/account_panel.hpp"
#include "app/policy_panel.hpp"
#include "app/provider_list.hpp"
#include "app/settings_store.hpp"
#include "base/join.hpp"
#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "config/paths.hpp"

namespace orvek::desktop {

namespace {

// Shared by the save, which writes it, and settings_edited, which recognises a successful save by
// it.
constexpr const char* kSavedTo = "Saved to ";

std::optional<std::string> trimmed_or_none(std::string_view text) {
  std::string_view t = utf8::trim(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

// The whole text must be one number: "$ +12.50" gives 12.5, while "12,5" stops at the comma and
// gives none.
std::optional<double> parse_money_limit(std::string_view text) {
  text = utf8::trim(text);
  while (!text.empty() && text.front() == '$') text.remove_prefix(1);
  text = utf8::trim(text);
  // from_chars takes no leading plus sign, so one is removed first. Blanks after it are not
  // skipped: "+ 5" sets no cap.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value);
  // A cap of "inf" or "nan" would be no cap that looks like one.
  if (ec != std::errc{} || stop != end || !std::isfinite(value) || !(value > 0)) return std::nullopt;
  return value;
}

std::vector<std::string> split_patterns(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : split_lines(text)) {
    std::string_view t = utf8::trim(line);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

// The texts must reach the live settings before save_settings_form, which writes from there. A
// budget text that does not parse clears its cap. When the write fails, the live settings keep the
// new values and the return is false.
bool save_settings_screen(App& app) {
  app.conversation.settings.user.name = trimmed_or_none(app.settings_screen.name_text);
  app.conversation.settings.user.email = trimmed_or_none(app.settings_screen.email_text);
  app.conversation.settings.budget.session_limit = parse_money_limit(app.settings_screen.session_limit_text);
  app.conversation.settings.budget.daily_limit = parse_money_limit(app.settings_screen.daily_limit_text);
  app.conversation.settings.policy.denied_patterns = split_patterns(app.settings_screen.patterns_text);
  Status saved = save_settings_form(app);
  refresh_account(app);
  app.settings_screen.save_status = saved.ok() ? std::string(kSavedTo) + config::settings_path().string()
                                        : "Save failed: " + saved.error();
  return saved.ok();
}

// Parsed values are compared, not raw texts, so a cap typed as "$5.0" is no change when the file
// holds 5. The same goes for blanks around a name or empty lines among the patterns.
std::vector<std::string> unsaved_settings(const App& app) {
  const config::Settings& disk = app.settings_screen.settings_on_disk;
  const config::Settings& live = app.conversation.settings;
  std::vector<std::string> out;
  if (trimmed_or_none(app.settings_screen.name_text) != disk.user.name ||
      trimmed_or_none(app.settings_screen.email_text) != disk.user.email) {
    out.emplace_back("Your details");
  }
  if (parse_money_limit(app.settings_screen.session_limit_text) != disk.budget.session_limit ||
      parse_money_limit(app.settings_screen.daily_limit_text) != disk.budget.daily_limit) {
    out.emplace_back("Budget");
  }
  if (split_patterns(app.settings_screen.patterns_text) != disk.policy.denied_patterns ||
      live.policy.denied_tools != disk.policy.denied_tools || live.ask_permission != disk.ask_permission) {
    out.emplace_back("Policy");
  }
  if (!(live.providers == disk.providers) || live.active_provider != disk.active_provider) {
    out.emplace_back("Providers");
  }
  return out;
}

std::string unsaved_settings_question(const std::vector<std::string>& sections) {
  return "Your changes to Settings (" + join(sections, ", ") + ") are not saved. Save them before closing?";
}

// A failure message does not start with this prefix and stays visible while the user goes on
// editing.
void settings_edited(App& app) {
  if (app.settings_screen.save_status.starts_with(kSavedTo)) app.settings_screen.save_status.clear();
}

// Blank text is a deliberate "no cap" and gets no note; "0" or "abc" does.
std::optional<std::string> budget_text_note(std::string_view text) {
  if (utf8::is_blank(text) || parse_money_limit(text)) return std::nullopt;
  return "Not an amount above 0 — this sets no cap.";
}

// The `desktop::` prefix is needed where a method shares its name with the free function: inside
// the class the plain name would find the method.
void AppSettingsActions::set_ask_permission(bool on) { desktop::set_ask_permission(app_, on); }
void AppSettingsActions::reset_patterns() { reset_patterns_to_defaults(app_); }
void AppSettingsActions::sign_out() { desktop::sign_out(app_); }
void AppSettingsActions::password_sign_in() { start_password_sign_in(app_); }
void AppSettingsActions::device_sign_in() { start_device_sign_in(app_); }
void AppSettingsActions::open_email_form() { desktop::open_email_form(app_); }
void AppSettingsActions::close_email_form() { desktop::close_email_form(app_); }
void AppSettingsActions::add_provider() { desktop::add_provider(app_); }
void AppSettingsActions::remove_provider(const std::string& name) { desktop::remove_provider(app_, name); }
void AppSettingsActions::set_active_provider(const std::string& name) { desktop::set_active_provider(app_, name); }
void AppSettingsActions::check_updates() { start_update_check(app_); }

}  // namespace orvek::desktop
